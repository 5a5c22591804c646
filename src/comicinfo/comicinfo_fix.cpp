#include "comicinfo/comicinfo_fix.h"

#include <array>
#include <cctype>

#include "comicinfo/xml_limits.h"
#include "comicinfo/xml_parse.h"
#include "util/failure.h"
#include "util/text.h"

namespace {

// Valid UTF-8 that holds no U+0000. XML never allows NUL, and UTF-16 text
// without a byte-order mark is valid UTF-8 full of NULs: escaping its
// ampersands byte-wise would break every following character. The repair
// reads references with ICU's 32-bit offsets, so a longer text is refused.
bool IsRepairableUtf8(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  // A zero byte is never part of a longer UTF-8 sequence: it is U+0000.
  return text.find('\0') == std::string_view::npos && IsValidUtf8(text);
}

// "#" digits ";" with decimal digits of any script, the text being valid UTF-8.
bool IsDecimalReference(std::string_view rest) {
  if (!rest.starts_with("#")) return false;
  std::size_t offset = 1;
  int digits = 0;
  while (offset < rest.size()) {
    if (rest[offset] == ';') return digits > 0;
    if (!IsDecimalDigitAt(rest, offset)) return false;
    offset += DecodeUtf8At(rest, offset).length;
    ++digits;
  }
  return false;
}

// "#x" hex digits ";", lower-case x only.
bool IsHexReference(std::string_view rest) {
  if (!rest.starts_with("#x")) return false;
  std::size_t at = 2;
  while (at < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[at]))) ++at;
  return at > 2 && at < rest.size() && rest[at] == ';';
}

// Whether the "&" just before `rest` begins an entity or character reference.
bool BeginsReference(std::string_view rest) {
  static constexpr std::array<std::string_view, 5> kEntities = {"amp;", "lt;", "gt;", "quot;", "apos;"};
  for (const auto entity : kEntities) {
    if (rest.starts_with(entity)) return true;
  }
  return IsDecimalReference(rest) || IsHexReference(rest);
}

bool IsBareAmpersand(std::string_view text, std::size_t at) {
  return text[at] == '&' && !BeginsReference(text.substr(at + 1));
}

std::size_t CountBareAmpersands(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++at) count += IsBareAmpersand(text, at) ? 1 : 0;
  return count;
}

// Escapes the bare ampersands anywhere in the text, markup included.
std::string EscapeBareAmpersands(std::string_view text, std::size_t count) {
  std::string out;
  out.reserve(text.size() + 4 * count);
  for (std::size_t at = 0; at < text.size(); ++at) {
    out += text[at];
    if (IsBareAmpersand(text, at)) out += "amp;";
  }
  return out;
}

}  // namespace

ComicInfoXmlCheck ValidateAndFixComicInfoXML(std::string_view document) {
  using Outcome = ComicInfoXmlCheck::Outcome;
  ComicInfoXmlCheck check;
  const XmlParseResult first = ParseXmlDocument(document);
  if (first.status == XmlParseStatus::kEncodingRefused) RaiseFailure(FailureKind::kEncodingRefused, "", first.error);
  if (first.status == XmlParseStatus::kOk) return check;
  check.parse_error = first.error;
  if (!IsRepairableUtf8(document)) {
    check.outcome = Outcome::kNotUtf8;
    return check;
  }
  check.ampersands = CountBareAmpersands(document);
  if (check.ampersands == 0) {
    check.outcome = Outcome::kNothingToFix;
    return check;
  }
  // A document that could not be read back would stop every later run at
  // this archive: the repair is not made at all.
  check.repaired_size = document.size() + 4 * check.ampersands;
  if (check.repaired_size > kMaxXmlDocumentBytes) {
    check.outcome = Outcome::kRepairTooLarge;
    return check;
  }
  std::string repaired = EscapeBareAmpersands(document, check.ampersands);
  const XmlParseResult second = ParseXmlDocument(repaired);
  if (second.status != XmlParseStatus::kOk) check.remaining_error = second.error;
  check.outcome = Outcome::kRepaired;
  check.repaired = std::move(repaired);
  return check;
}
