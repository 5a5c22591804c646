#include "comicinfo/comicinfo_fix.h"
#include "comicinfo/comicinfo_overrides.h"
#include "comicinfo/comicinfo_xml.h"
#include "comicinfo/xml_parse.h"
#include "comicinfo/xml_serialize.h"
#include "util/report/messages.h"

namespace {

// Whether escaping the document's bare ampersands, as --fix-xml does, makes
// it parse: the "&" is then what breaks it.
bool BreaksAtBareAmpersand(std::string_view document) {
  try {
    const ComicInfoXmlCheck check = ValidateAndFixComicInfoXML(document);
    // A repair that was made is not enough: if another error is left in the document,
    // remaining_error is set and the ampersand is not blamed.
    return check.outcome == ComicInfoXmlCheck::Outcome::kRepaired && !check.remaining_error;
  } catch (const FailureError&) {
    return false;  // an encoding the parser refuses: nothing to repair
  }
}

}  // namespace

std::optional<std::string> ModComicInfoXML(std::string_view document, const ComicInfoValues& values,
                                           const std::string& where) {
  XmlParseResult parsed = ParseXmlDocument(document);
  if (parsed.status != XmlParseStatus::kOk) {
    Failure failure = FailureOfParse(parsed);
    failure.subject = where;
    if (failure.kind == FailureKind::kDocumentInvalid) {
      ComicInfoNotWellFormed(failure, BreaksAtBareAmpersand(document));
    } else {
      ComicInfoUpdateFailed(failure);
    }
    return std::nullopt;
  }
  std::string updated;
  try {
    ApplyComicInfoOverrides(parsed.root, values);
    updated = SerializeXmlDocument(parsed.root);
  } catch (const FailureError& error) {
    // A value unfit for its element fails the archive, not only the update.
    if (error.failure().kind == FailureKind::kValueUnfit) throw;
    ComicInfoUpdateFailed(error.failure());
    return std::nullopt;
  }
  if (updated == document) return std::nullopt;
  return updated;
}
