// Run: comicinfo_parse_fuzz -dict=fuzz/comicinfo_parse_fuzz.dict fuzz/comicinfo_parse_corpus
// Parses arbitrary bytes as a stored document. Whatever parses must
// serialize, the serialized bytes must parse again and, unless a text holds
// a carriage return (read back as a line feed), serialize to the same bytes.
// Overrides must keep a document readable. The ampersand repair must never
// fail and must grow a document by exactly four bytes per ampersand it
// reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/prefix_resolution.h"
#include "comicinfo/comicinfo_fix.h"
#include "comicinfo/comicinfo_overrides.h"
#include "comicinfo/xml_chars.h"
#include "comicinfo/xml_parse.h"
#include "comicinfo/xml_serialize.h"
#include "util/failure.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckRoundTrip(std::string_view bytes) {
  const XmlParseResult parsed = ParseXmlDocument(bytes);
  if (parsed.status != XmlParseStatus::kOk) {
    Require(!parsed.error.empty());
    return;
  }
  std::string once;
  try {
    once = SerializeXmlDocument(parsed.root);
  } catch (const FailureError& error) {
    // Entities can expand to more than is ever written; parsed texts are
    // always valid XML characters.
    Require(error.failure().kind == FailureKind::kDocumentTooLarge);
    return;
  }
  const XmlParseResult again = ParseXmlDocument(once);
  Require(again.status == XmlParseStatus::kOk);
  const std::string twice = SerializeXmlDocument(again.root);
  if (once.find('\r') == std::string::npos) Require(twice == once);
}

// Values laid over a parsed document keep it readable; only a value that
// XML cannot carry may stop the serialization.
void CheckOverrides(std::string_view bytes) {
  XmlParseResult parsed = ParseXmlDocument(bytes);
  if (parsed.status != XmlParseStatus::kOk) return;
  ComicInfoValues values;
  values.title = "s/^(.)(.*)$/[$2]$1/";
  values.writer = std::string(bytes.substr(0, 12));
  values.tags = {"a", " b", ""};
  values.number = "-1";
  values.count = "";
  if (AddPrefixResolution(values)) std::abort();
  ApplyComicInfoOverrides(parsed.root, values);
  std::string out;
  try {
    out = SerializeXmlDocument(parsed.root);
  } catch (const FailureError& error) {
    if (error.failure().kind == FailureKind::kDocumentTooLarge) return;
    Require(error.failure().kind == FailureKind::kDocumentInvalid);
    Require(FindForbiddenXmlCharacter(*values.writer).has_value());
    return;
  }
  Require(ParseXmlDocument(out).status == XmlParseStatus::kOk);
}

void CheckRepair(std::string_view bytes) {
  ComicInfoXmlCheck check;
  try {
    check = ValidateAndFixComicInfoXML(bytes);
  } catch (const FailureError& error) {
    Require(error.failure().kind == FailureKind::kEncodingRefused);
    return;
  }
  using Outcome = ComicInfoXmlCheck::Outcome;
  Require((check.outcome == Outcome::kWellFormed) == check.parse_error.empty());
  if (check.outcome != Outcome::kRepaired) {
    Require(!check.repaired && !check.remaining_error);
    return;
  }
  Require(check.repaired.has_value() && check.ampersands > 0);
  Require(check.repaired->size() == bytes.size() + 4 * check.ampersands);
  const bool now_well_formed = ParseXmlDocument(*check.repaired).status == XmlParseStatus::kOk;
  Require(now_well_formed == !check.remaining_error.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckRoundTrip(bytes);
  CheckOverrides(bytes);
  CheckRepair(bytes);
  return 0;
}
