#include "util/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// ICU's UTF-8 macros count in int32_t; four bytes are all a character can
// need, so a character is decoded from a window of at most this many bytes,
// and texts of any length work.
constexpr std::size_t kCharacterWindow = 4;

bool IsBlankCodePoint(UChar32 c) {
  // Python-style str.strip() also removes the information separators.
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || (c >= 0x1C && c <= 0x1F);
}

// The byte length of the white-space character that starts at `offset`; 0
// when none does.
std::size_t BlankLengthAt(std::string_view text, std::size_t offset) {
  const Utf8Char c = DecodeUtf8At(text, offset);
  return c.code_point < 0 || !IsBlankCodePoint(c.code_point) ? 0 : c.length;
}

// The same for the character that ends at `end`, reading no byte before
// `begin`.
std::size_t BlankLengthBefore(std::string_view text, std::size_t begin, std::size_t end) {
  const std::size_t window = std::min<std::size_t>(end - begin, kCharacterWindow);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + end - window);
  auto previous = static_cast<int32_t>(window);
  UChar32 c;
  U8_PREV(bytes, 0, previous, c);
  return c < 0 || !IsBlankCodePoint(c) ? 0 : window - static_cast<std::size_t>(previous);
}

}  // namespace

Utf8Char DecodeUtf8At(std::string_view text, std::size_t offset) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + offset);
  const auto window = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - offset, kCharacterWindow));
  std::int32_t next = 0;
  UChar32 c;
  U8_NEXT(bytes, next, window, c);
  return {c, static_cast<std::size_t>(next)};
}

bool IsEmptyStr(std::optional<std::string_view> string) { return !string || TrimBlanks(*string).empty(); }

bool IsNonEmpty(std::optional<std::string_view> text) { return text && !text->empty(); }

std::string_view TrimBlanks(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t blank = BlankLengthAt(text, begin);
    if (blank == 0) break;
    begin += blank;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t blank = BlankLengthBefore(text, begin, end);
    if (blank == 0) break;
    end -= blank;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::size_t> FindInvalidUtf8(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const Utf8Char c = DecodeUtf8At(text, offset);
    if (c.code_point < 0) return offset;
    offset += c.length;
  }
  return std::nullopt;
}

bool IsValidUtf8(std::string_view text) { return !FindInvalidUtf8(text); }

namespace {

bool IsControlCodePoint(UChar32 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The embedding, override and isolate controls: a terminal that orders text
// by direction lets them show a line's characters in another order than
// they stand in.
bool IsBidiControl(UChar32 c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHexEscape(std::string& out, unsigned value) {
  out += "\\x";
  out += kHexDigits[(value >> 4) & 0xF];
  out += kHexDigits[value & 0xF];
}

void AppendUnicodeEscape(std::string& out, unsigned value) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

enum class Keep { kNoControl, kTabAndLineFeed };

std::string EscapeForTerminal(std::string_view text, Keep keep, bool bEscapeBidi) {
  std::string out;
  out.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) {
    const Utf8Char c = DecodeUtf8At(text, offset);
    const bool kept_control = keep == Keep::kTabAndLineFeed && (c.code_point == '\t' || c.code_point == '\n');
    if (c.code_point < 0) {
      // An ill-formed sequence: each of its bytes is shown as it is.
      for (std::size_t i = 0; i < c.length; ++i) AppendHexEscape(out, static_cast<unsigned char>(text[offset + i]));
    } else if (IsControlCodePoint(c.code_point) && !kept_control) {
      AppendHexEscape(out, static_cast<unsigned>(c.code_point));
    } else if (bEscapeBidi && IsBidiControl(c.code_point)) {
      AppendUnicodeEscape(out, static_cast<unsigned>(c.code_point));
    } else {
      out.append(text.substr(offset, c.length));
    }
    offset += c.length;
  }
  return out;
}

}  // namespace

std::string TerminalSafe(std::string_view text) { return EscapeForTerminal(text, Keep::kNoControl, true); }

std::string TerminalSafeDocument(std::string_view text) {
  return EscapeForTerminal(text, Keep::kTabAndLineFeed, false);
}

std::string_view Utf8Prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Step back over continuation bytes to the start of the character that
  // the cut would split; a lead byte whose character fits stays.
  std::size_t start = end;
  while (start > 0 && end - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const Utf8Char c = DecodeUtf8At(text, start);
  if (c.code_point >= 0 && start + c.length > end) end = start;
  return text.substr(0, end);
}

std::string HexByte(unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", byte);
  return buffer;
}

std::string AsciiLower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::string LowerText(std::string_view text) {
  // ASCII lowers alike in every locale, so only other text needs ICU, whose
  // locale tables are then loaded on first use.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return AsciiLower(text);
  std::string lowered;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t run_start = offset;
    std::size_t run_end = offset;
    while (run_end < text.size()) {
      const Utf8Char c = DecodeUtf8At(text, run_end);
      if (c.code_point < 0) break;
      run_end += c.length;
    }
    if (run_end > run_start) {
      icu::UnicodeString::fromUTF8(text.substr(run_start, run_end - run_start))
          .toLower(icu::Locale::getRoot())
          .toUTF8String(lowered);
    }
    if (run_end < text.size()) {
      const std::size_t invalid = DecodeUtf8At(text, run_end).length;  // one invalid sequence, kept
      lowered.append(text.substr(run_end, invalid));
      run_end += invalid;
    }
    offset = run_end;
  }
  return lowered;
}

bool IsDecimalDigitAt(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return false;
  const UChar32 c = DecodeUtf8At(text, offset).code_point;
  return c >= 0 && u_isdigit(c);
}

std::string_view LastName(std::string_view path, std::string_view separators) {
  const std::size_t cut = path.find_last_of(separators);
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}
