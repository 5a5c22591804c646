#include "app/process_archive_file.h"

#include <algorithm>
#include <memory>
#include <variant>

#include "app/count_text.h"
#include "app/metadata_mode.h"
#include "app/prefix_resolution.h"
#include "app/print_document.h"
#include "app/run_values.h"
#include "comicinfo/comicinfo_create.h"
#include "comicinfo/comicinfo_fix.h"
#include "comicinfo/comicinfo_overrides.h"
#include "comicinfo/comicinfo_xml.h"
#include "comicinfo/xml_limits.h"
#include "expr/substitution_expression.h"
#include "util/archive/list_entries.h"
#include "util/archive/read_entry.h"
#include "util/flatten/flatten_archive.h"
#include "util/report/log.h"
#include "util/report/messages.h"
#include "util/rewrite/add_entry.h"
#include "util/text.h"

namespace {

// The report lines of the --fix-xml check, in the order of its findings.
void ReportCheck(const ComicInfoXmlCheck& check) {
  using Outcome = ComicInfoXmlCheck::Outcome;
  if (check.outcome == Outcome::kWellFormed) {
    XmlWellFormed();
    return;
  }
  XmlParseError(check.parse_error);
  switch (check.outcome) {
    case Outcome::kNotUtf8: XmlNotUtf8(); break;
    case Outcome::kNothingToFix: XmlNothingToFix(); break;
    case Outcome::kRepairTooLarge:
      XmlRepairTooLarge(check.ampersands, check.repaired_size, kMaxXmlDocumentBytes);
      break;
    case Outcome::kRepaired:
      XmlAmpersandsFixed(check.ampersands);
      if (check.remaining_error) {
        XmlRemainingIssues(*check.remaining_error);
      } else {
        XmlNowWellFormed();
      }
      break;
    case Outcome::kWellFormed: break;
  }
}

// The --fix-xml check: logs its report and, when it repaired the document,
// puts the repaired bytes in its place. True after a repair.
bool CheckAndRepair(std::string& document) {
  ComicInfoXmlCheck check = ValidateAndFixComicInfoXML(document);
  ReportCheck(check);
  if (!check.repaired) return false;
  document = std::move(*check.repaired);
  return true;
}

// Writes the document back under its name. One at the top level moves to
// the end, as every rewrite adds; one in a folder keeps its place, since
// readers take the first of those in archive order.
bool StoreDocument(OpenedArchive& archive, const std::string& entry, const std::string& document) {
  if (entry.find('/') == std::string::npos) return AddFileToZip(archive, entry, document);
  return ReplaceFileInZip(archive, entry, document);
}

void StoreRepair(OpenedArchive& archive, const std::string& entry, const std::string& document) {
  if (StoreDocument(archive, entry, document)) ComicInfoRepaired(archive.path());
}

void UpdateDocument(OpenedArchive& archive, const std::string& entry, const RunOptions& args,
                    const ComicInfoValues& values) {
  const std::string& archive_path = archive.path();
  ComicInfoFound(archive_path, entry);
  std::string document = GetZippedFileByte(archive, entry);
  if (document.empty()) return;
  const bool repaired = args.bFixXml && CheckAndRepair(document);

  if (!HasValues(values)) {
    // A repair is stored even with --print; the print shows the repaired form.
    if (repaired) StoreRepair(archive, entry, document);
    if (args.bPrint) PrintDocument(document, archive_path);
    return;
  }
  const std::optional<std::string> updated = ModComicInfoXML(document, values, archive_path + ": " + entry);
  if (args.bPrint) {
    PrintDocument(updated ? *updated : document, archive_path);
    return;
  }
  if (updated) {
    if (StoreDocument(archive, entry, *updated)) ComicInfoUpdated(archive_path, entry);
  } else if (repaired) {
    // The values changed nothing (or the repaired document still fails to
    // parse): the repair alone is stored.
    StoreRepair(archive, entry, document);
  }
}

// A value that only transforms the stored text (a bare s/.../.../) has
// nothing to work on in a document being created.
bool GivesNewDocument(const std::optional<std::string>& text) {
  return IsNonEmpty(text) && !ParsePrefixExpression(*text);
}

void CreateDocument(OpenedArchive& archive, const RunOptions& args, const ComicInfoValues& values) {
  const std::string& archive_path = archive.path();
  ComicInfoMissing(archive_path);
  if (!HasCreationValues(values)) return;
  const std::string count = CountForCreation(values.count, archive_path);
  // A new document has no current texts: a value that only transforms the
  // stored text (a bare s/.../.../) gives it nothing, and makes no document
  // on its own (HasCreationValues).
  const auto given = [](const std::optional<std::string>& text) {
    return GivesNewDocument(text) ? *text : std::string();
  };
  const ComicInfoFields fields{.title = given(values.title),
                               .writer = given(values.writer),
                               .series = given(values.series),
                               .tags = values.tags,
                               .volume = values.volume.value_or(""),
                               .number = values.number.value_or(""),
                               .count = count};
  const std::string document = SerializeCreatedDocument([&] {
    XmlElement root = BuildComicInfoDocument(fields);
    ApplyElementsToCreated(root, values);
    return root;
  });
  if (document.empty()) return;  // the creation has logged its failure
  if (args.bPrint) {
    PrintDocument(document, archive_path);
    return;
  }
  if (AddFileToZip(archive, "ComicInfo.xml", document)) ComicInfoCreated(archive_path);
}

// A log line lost so far (standard output full or closed) ends the run once
// the archive's processing is over, where nothing is half done.
void EndRunIfLogLost() {
  if (auto lost = TakeLogLoss()) RaiseFailure(std::move(*lost));
}

}  // namespace

ComicInfoValues BuildComicInfoValues(const RunOptions& args, const std::string& archive_path) {
  return RunValues(args).Build(archive_path);
}

bool HasValues(const ComicInfoValues& values) {
  const bool any_element = std::any_of(values.elements.begin(), values.elements.end(),
                                       [](const ElementValue& element) { return IsNonEmpty(element.text); });
  return IsNonEmpty(values.title) || IsNonEmpty(values.writer) || IsNonEmpty(values.series) ||
         IsNonEmpty(values.volume) || IsNonEmpty(values.number) || !values.tags.empty() || IsNonEmpty(values.count) ||
         any_element || !values.omitted.empty();
}

bool HasCreationValues(const ComicInfoValues& values) {
  const bool any_element = std::any_of(values.elements.begin(), values.elements.end(), [](const ElementValue& element) {
    return IsNonEmpty(element.text) && !element.transforms_stored_text;
  });
  return GivesNewDocument(values.title) || GivesNewDocument(values.writer) || GivesNewDocument(values.series) ||
         IsNonEmpty(values.volume) || IsNonEmpty(values.number) || !values.tags.empty() || IsNonEmpty(values.count) ||
         any_element;
}

std::optional<std::size_t> FindComicInfoEntry(const std::vector<std::string>& names) {
  // The document other readers show, so that what is updated is what they see.
  return ChooseComicInfoEntry(names);
}

std::string CountForCreation(const std::optional<std::string>& count, const std::string& archive_path) {
  if (!count) return "-1";
  auto integer = ReadCountInteger(*count);
  if (!integer) {
    RaiseFailure(FailureKind::kInvalidOption, archive_path, "--count '" + *count + "' is not an integer");
  }
  return std::move(*integer);
}

void ProcessOpenedArchive(OpenedArchive& archive, const RunOptions& args, const ComicInfoValues& values) {
  const std::string& archive_path = archive.path();
  // Flattening comes first, so every later stage sees the flattened archive.
  if (args.bFixArcPath && FlattenZipArchive(archive)) ArchiveFlattened(archive_path);
  if (args.bMetadata) {
    // Metadata mode handles every failure of its own and ends the archive's
    // processing whatever it gives.
    ProcessMetadataWithValues(archive, args.bPrint, values);
    return;
  }
  const std::vector<std::string> names = GetZipContentList(archive);
  if (const auto found = FindComicInfoEntry(names)) {
    UpdateDocument(archive, names[*found], args, values);
  } else {
    CreateDocument(archive, args, values);
  }
}

void process_archive_file(const std::string& archive_path, const RunOptions& args) {
  // The values depend on the archive's path alone, which flattening keeps, so
  // they are built first: an invalid expression then ends the run before
  // anything in the archive changes.
  const ComicInfoValues values = BuildComicInfoValues(args, archive_path);
  // Opened once: every stage works on this file, found through this folder,
  // and a rewrite replaces the archive only while its name still leads to
  // the file read here. Something that is not a regular file is never
  // opened: it lists no entries, and a rewrite of it fails.
  OpenedArchive archive(archive_path);
  ProcessOpenedArchive(archive, args, values);
  EndRunIfLogLost();
}
