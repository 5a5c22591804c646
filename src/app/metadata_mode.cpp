#include "app/metadata_mode.h"

#include <string_view>

#include "app/prefix_resolution.h"
#include "app/print_document.h"
#include "comicinfo/comicinfo_overrides.h"
#include "comicinfo/gallery_metadata.h"
#include "comicinfo/xml_parse.h"
#include "comicinfo/xml_serialize.h"
#include "util/archive/document_entry.h"
#include "util/archive/list_entries.h"
#include "util/report/messages.h"
#include "util/rewrite/add_entry.h"
#include "util/zip/reader.h"

namespace {

// The built document with the values laid over it: parsed, changed by the
// override step and serialized again. When parsing or serializing fails, the
// failure is logged and the built document is kept without the values. A
// document too large to be read back, and a value unfit for its element, are
// raised instead: they end the archive's processing.
std::string WithValuesLaidOver(std::string document, const ComicInfoValues& values, const std::string& archive_path) {
  try {
    XmlParseResult parsed = ParseXmlDocument(document);
    if (parsed.status != XmlParseStatus::kOk) RaiseFailure(FailureOfParse(parsed));
    ApplyComicInfoOverrides(parsed.root, values);
    return SerializeXmlDocument(parsed.root);
  } catch (FailureError& error) {
    if (error.failure().kind == FailureKind::kDocumentTooLarge || error.failure().kind == FailureKind::kValueUnfit) {
      throw;
    }
    error.NameSubjectIfUnnamed(archive_path);
    MetadataValuesNotApplied(error.failure());
    return document;
  }
}

// The entry that the new document replaces besides a top-level
// "ComicInfo.xml": the archive's document when it stands at the top level
// under another letter case, which readers would otherwise go on showing
// beside (or instead of) the new one. A document inside a folder stays.
std::string ReplacedDocument(OpenedArchive& archive) {
  const std::vector<std::string> names = GetZipContentList(archive);
  const std::optional<std::size_t> document = ChooseComicInfoEntry(names);
  if (document && IsTopLevelComicInfo(names[*document])) return names[*document];
  return std::string(kComicInfoName);
}

// True when the archive holds `document`, byte for byte, as the one entry
// named `entry_name` that storing it would replace. Storing it again would
// give the archive a new file and time for nothing, and library servers that
// watch those would scan it again. An entry that cannot be read is replaced
// as before.
bool AlreadyHolds(OpenedArchive& archive, const std::string& entry_name, std::string_view document) {
  if (!archive.is_regular()) return false;
  try {
    ZipReader& reader = archive.reader();
    const std::vector<ZipEntry>& entries = reader.entries();
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].name != entry_name) continue;
      if (found) return false;  // the rewrite would drop the second one
      found = i;
    }
    if (!found || entries[*found].uncompressed_size != document.size()) return false;
    return reader.ReadEntry(*found) == document;
  } catch (const FailureError&) {
    return false;
  }
}

}  // namespace

bool ProcessMetadataWithValues(OpenedArchive& archive, bool print, const ComicInfoValues& values) {
  const std::string& archive_path = archive.path();
  MetadataProcessing(archive_path);
  try {
    std::string document = MetadataToComicInfoXML(archive, values.volume, values.number, values.count);
    if (document.empty()) {
      MetadataCreationFailed(archive_path);
      return false;
    }
    document = WithValuesLaidOver(std::move(document), values, archive_path);
    // Here even standard output gone is logged as this archive's failure and
    // the run goes on: the document is still stored.
    if (print) PrintDocument(document, archive_path);
    if (AlreadyHolds(archive, std::string(kComicInfoName), document))
      return true;  // left alone, as an update that changes nothing
    if (!AddFileToZip(archive, std::string(kComicInfoName), document, ReplacedDocument(archive))) {
      MetadataStoreFailed(archive_path);
      return false;
    }
    MetadataStored(archive_path);
    return true;
  } catch (FailureError& error) {
    // A journal that cannot be written stops the run, not only this archive.
    if (error.failure().kind == FailureKind::kJournalUnwritable) throw;
    error.NameSubjectIfUnnamed(archive_path);
    MetadataFailed(error.failure());
    return false;
  }
}

bool ProcessMetadataToCBZ(const std::string& strArcPath, bool bPrint, const std::optional<std::string>& volume,
                          const std::optional<std::string>& number, const std::optional<std::string>& count,
                          const std::optional<std::string>& info_title, const std::optional<std::string>& info_writer,
                          const std::optional<std::string>& info_series,
                          const std::optional<std::vector<std::string>>& tags) {
  ComicInfoValues values{.title = info_title,
                         .writer = info_writer,
                         .series = info_series,
                         .volume = volume,
                         .number = number,
                         .tags = tags.value_or(std::vector<std::string>{}),
                         .count = count};
  // The values come unchecked here: an invalid expression is this archive's
  // failure, told before anything is read.
  if (auto failure = AddPrefixResolution(values)) {
    failure->subject = strArcPath;
    MetadataFailed(*failure);
    return false;
  }
  std::optional<OpenedArchive> archive;
  try {
    archive.emplace(strArcPath);
  } catch (FailureError& error) {
    MetadataProcessing(strArcPath);
    MetadataFailed(error.failure());
    return false;
  }
  return ProcessMetadataWithValues(*archive, bPrint, values);
}
