#include <exception>
#include <new>

#include "comicinfo/comicinfo_overrides.h"
#include "comicinfo/comicinfo_xml.h"
#include "comicinfo/xml_parse.h"
#include "comicinfo/xml_serialize.h"
#include "util/log.h"

std::optional<std::string> ModComicInfoXML(std::string_view document, const ComicInfoValues& values) {
  XmlParseResult parsed = ParseXmlDocument(document);
  if (parsed.status == XmlParseStatus::kNotWellFormed) {
    LogFailure("XML 파싱 오류: " + parsed.error);
    return std::nullopt;
  }
  if (parsed.status != XmlParseStatus::kOk) {
    LogFailure("ComicInfo.xml 수정 중 오류 발생: " + parsed.error);
    return std::nullopt;
  }
  std::string error;
  std::optional<std::string> updated;
  try {
    ApplyComicInfoOverrides(parsed.root, values);
    updated = SerializeXmlDocument(parsed.root, error);
  } catch (const std::bad_alloc&) {
    throw;  // out of memory ends the run
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  if (!updated) {
    LogFailure("ComicInfo.xml 수정 중 오류 발생: " + error);
    return std::nullopt;
  }
  if (*updated == document) return std::nullopt;
  return updated;
}
