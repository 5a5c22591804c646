#include "comicinfo/comicinfo_overrides.h"
#include "comicinfo/comicinfo_xml.h"
#include "comicinfo/xml_parse.h"
#include "comicinfo/xml_serialize.h"
#include "util/messages.h"

std::optional<std::string> ModComicInfoXML(std::string_view document, const ComicInfoValues& values) {
  XmlParseResult parsed = ParseXmlDocument(document);
  if (parsed.status != XmlParseStatus::kOk) {
    const Failure failure = FailureOfParse(parsed);
    if (failure.kind == FailureKind::kDocumentInvalid) {
      ComicInfoNotWellFormed(failure);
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
    ComicInfoUpdateFailed(error.failure());
    return std::nullopt;
  }
  if (updated == document) return std::nullopt;
  return updated;
}
