#include "app/metadata_mode.h"

#include <exception>
#include <new>
#include <stdexcept>

#include "comicinfo/comicinfo_overrides.h"
#include "comicinfo/gallery_metadata.h"
#include "comicinfo/xml_parse.h"
#include "comicinfo/xml_serialize.h"
#include "util/log.h"
#include "util/zip.h"

namespace {

// Parses the built document, applies the values and serializes it again.
// Nothing, with `error` set, when any of the three fails.
std::optional<std::string> LayValuesOver(const std::string& document, const ComicInfoValues& values,
                                         std::string& error) {
  XmlParseResult parsed = ParseXmlDocument(document);
  if (parsed.status != XmlParseStatus::kOk) {
    error = parsed.error;
    return std::nullopt;
  }
  try {
    ApplyComicInfoOverrides(parsed.root, values);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    error = failure.what();
    return std::nullopt;
  }
  return SerializeXmlDocument(parsed.root, error);
}

void PrintDocument(const std::string& document) {
  if (!PrintText(document)) throw std::runtime_error("the document could not be written to standard output");
}

}  // namespace

bool ProcessMetadataToCBZ(const std::string& strArcPath, bool bPrint,
                          const std::optional<std::string>& volume, const std::optional<std::string>& number,
                          const std::optional<std::string>& count,
                          const std::optional<std::string>& info_title,
                          const std::optional<std::string>& info_writer,
                          const std::optional<std::string>& info_series,
                          const std::optional<std::vector<std::string>>& tags) {
  DbgOut(".metadata 처리 중: " + strArcPath, true);
  try {
    std::string document = MetadataToComicInfoXML(strArcPath, volume, number, count);
    if (document.empty()) {
      LogFailure("ComicInfo.xml 생성 실패: " + strArcPath);
      return false;
    }

    ComicInfoValues values;
    values.title = info_title;
    values.writer = info_writer;
    values.series = info_series;
    values.volume = volume;
    values.number = number;
    values.tags = tags.value_or(std::vector<std::string>{});
    values.count = count;
    std::string error;
    if (auto changed = LayValuesOver(document, values, error)) {
      document = std::move(*changed);
    } else {
      // The document built from .metadata is stored without the values.
      LogFailure("XML 수정 중 오류: " + strArcPath + ": " + error);
    }

    if (bPrint) PrintDocument(document);
    if (!AddFileToZip(strArcPath, "ComicInfo.xml", document)) {
      LogFailure("CBZ에 ComicInfo.xml 추가 실패: " + strArcPath);
      return false;
    }
    DbgOut("ComicInfo.xml이 CBZ에 추가됨: " + strArcPath, true);
    return true;
  } catch (const std::bad_alloc&) {
    throw;  // out of memory ends the run, as every unhandled failure does
  } catch (const std::exception& error) {
    LogFailure(".metadata 처리 중 오류 발생: " + strArcPath + ": " + error.what());
    return false;
  }
}
