#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// White space, for every test and trim below, is the Unicode White_Space
// property plus the information separators U+001C..U+001F. A byte that is not
// valid UTF-8 is never white space.

// True when the text is absent, or nothing is left once white space is
// removed from both ends.
bool IsEmptyStr(std::optional<std::string_view> string);

// True when the text is present and holds at least one byte; white space
// counts (unlike IsEmptyStr).
bool IsNonEmpty(std::optional<std::string_view> text);

// The text without the white space at both ends.
std::string_view TrimBlanks(std::string_view text);

// The offset of the first byte that does not start a well-formed UTF-8
// sequence (surrogates, overlong forms and values above U+10FFFF are not
// well-formed); nothing when the whole text is well-formed. U+0000 is
// well-formed.
std::optional<std::size_t> FindInvalidUtf8(std::string_view text);

// True when the whole text is well-formed UTF-8 (see FindInvalidUtf8).
bool IsValidUtf8(std::string_view text);

// One character read from a UTF-8 text.
struct Utf8Char {
  // Negative when the bytes at the offset are not well-formed UTF-8.
  std::int32_t code_point;
  // In bytes, at least 1. For bytes that are not well-formed: the byte at
  // the offset and the bytes after it that could still continue it.
  std::size_t length;
};

// The character that starts at `offset` (offset < text.size()).
Utf8Char DecodeUtf8At(std::string_view text, std::size_t offset);

// The text made safe to show on a terminal: every C0 control (U+0000 to
// U+001F), DEL (U+007F) and C1 control (U+0080 to U+009F) is written as
// "\xHH" (its code point, two lower-case hex digits: U+0085 is "\x85"), and
// so is every byte that is not part of well-formed UTF-8, one escape per
// byte. The bidirectional embedding, override and isolate controls (U+202A
// to U+202E, U+2066 to U+2069), which would let a line show its characters
// in another order, are written as "\uHHHH" (four lower-case hex digits).
// Everything else is copied unchanged, so the result is always well-formed
// UTF-8 and holds no line break, carriage return or escape sequence.
std::string TerminalSafe(std::string_view text);

// The same for a document shown on a terminal: tab and line feed stay, so
// that it keeps its lines, and bidirectional controls stay, since they
// belong to the text of right-to-left documents; every other control and
// every byte that is not UTF-8 is escaped as by TerminalSafe.
std::string TerminalSafeDocument(std::string_view text);

// "0x" and the byte's two upper-case hex digits ("0xC0"), for naming a byte
// in a failure.
std::string HexByte(unsigned char byte);

// Lower-cases the valid UTF-8 runs of a text with Unicode's full case
// mapping and the root locale (the Kelvin sign lowers to "k"); bytes that are
// not valid UTF-8 stay as they are, so a name in another encoding still
// compares by its ASCII part.
std::string LowerText(std::string_view text);

// True when a digit of any script (general category Nd) starts at `offset`;
// false past the end.
bool IsDecimalDigitAt(std::string_view text, std::size_t offset);

// The part after the last separator, or the whole text when it holds none:
// the file name of a path, the program name of argv[0].
std::string_view LastName(std::string_view path, std::string_view separators = "/");

// The text with the ASCII letters A-Z lower-cased and every other byte
// unchanged: for matching fixed ASCII names.
std::string AsciiLower(std::string_view text);

// The parts, in order, with `separator` between each two.
template <typename Parts>
std::string Join(Parts&& parts, std::string_view separator) {
  std::string joined;
  bool first = true;
  for (const auto& part : parts) {
    if (!first) joined += separator;
    joined += part;
    first = false;
  }
  return joined;
}

// The beginning of text, at most max_bytes long, that does not end inside a
// well-formed UTF-8 character: for quoting a long text in a message.
std::string_view Utf8Prefix(std::string_view text, std::size_t max_bytes);
