#include "app/process_archive_file.h"

#include <variant>

#include "app/count_text.h"
#include "app/metadata_mode.h"
#include "app/prefix_resolution.h"
#include "app/print_document.h"
#include "comicinfo/comicinfo_fix.h"
#include "comicinfo/comicinfo_overrides.h"
#include "comicinfo/comicinfo_xml.h"
#include "comicinfo/xml_limits.h"
#include "expr/applied_expressions.h"
#include "expr/expand_path_vars.h"
#include "expr/resolve_regex_transform.h"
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

void StoreRepair(OpenedArchive& archive, const std::string& entry, const std::string& document) {
  if (AddFileToZip(archive, entry, document)) ComicInfoRepaired(archive.path());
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
    if (AddFileToZip(archive, entry, *updated)) ComicInfoUpdated(archive_path, entry);
  } else if (repaired) {
    // The values changed nothing (or the repaired document still fails to
    // parse): the repair alone is stored.
    StoreRepair(archive, entry, document);
  }
}

void CreateDocument(OpenedArchive& archive, const RunOptions& args, const ComicInfoValues& values) {
  const std::string& archive_path = archive.path();
  ComicInfoMissing(archive_path);
  if (!HasValues(values)) return;
  const std::string count = CountForCreation(values.count, archive_path);
  // A new document has no current texts: a prefix expression is resolved
  // against the empty text, as an update resolves it for an absent element,
  // and an empty outcome writes no element.
  const ResolvedTexts texts = ResolveTexts(values, CurrentTexts{});
  const std::string document = CreateComicInfoXML({.title = texts.title.value_or(""),
                                                   .writer = texts.writer.value_or(""),
                                                   .series = texts.series.value_or(""),
                                                   .tags = values.tags,
                                                   .volume = values.volume.value_or(""),
                                                   .number = values.number.value_or(""),
                                                   .count = count});
  if (document.empty()) return;  // the creation has logged its failure
  if (args.bPrint) {
    PrintDocument(document, archive_path);
    return;
  }
  if (AddFileToZip(archive, "ComicInfo.xml", document)) ComicInfoCreated(archive_path);
}

// An invalid expression would otherwise become the value itself and be
// written over the document's text, so it ends the run before the archive is
// touched, naming the option.
template <typename Value>
Value TakeOrFail(std::variant<Value, Failure> result, std::string_view option, const std::string& archive_path) {
  if (auto* failure = std::get_if<Failure>(&result)) {
    RaiseFailure(FailureKind::kInvalidOption, archive_path, std::string(option) + ": " + failure->detail);
  }
  return std::move(std::get<Value>(result));
}

std::optional<std::string> Expand(const std::optional<std::string>& text, std::string_view option,
                                  const std::string& archive_path) {
  const ExpressionOption applying(option);
  return TakeOrFail(ExpandPathVars(text, archive_path), option, archive_path);
}

// The expanded value, with its prefix expression compiled for the override
// step; checked right after the value's own expansion, as the option's
// second expression.
ResolvableValue ExpandResolvable(const std::optional<std::string>& text, std::string_view option,
                                 const std::string& archive_path, std::optional<std::string>& expanded) {
  expanded = Expand(text, option, archive_path);
  return TakeOrFail(ResolvableValue::Read(expanded), option, archive_path);
}

// A log line lost so far (standard output full or closed) ends the run once
// the archive's processing is over, where nothing is half done.
void EndRunIfLogLost() {
  if (auto lost = TakeLogLoss()) throw FailureError(std::move(*lost));
}

}  // namespace

ComicInfoValues BuildComicInfoValues(const RunOptions& args, const std::string& archive_path) {
  ComicInfoValues values;
  auto title = ExpandResolvable(args.info_title, "--title", archive_path, values.title);
  auto writer = ExpandResolvable(args.info_writer, "--author", archive_path, values.writer);
  auto series = ExpandResolvable(args.info_series, "--series", archive_path, values.series);
  values.volume = Expand(args.info_volume, "--volume", archive_path);
  values.number = Expand(args.info_number, "--number", archive_path);
  values.resolve = PrefixResolver(std::move(title), std::move(writer), std::move(series));
  if (IsNonEmpty(args.info_tags)) {
    const std::string& tags = *args.info_tags;
    for (std::size_t start = 0;;) {
      const auto comma = tags.find(',', start);
      values.tags.push_back(tags.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  values.count = args.info_count;
  return values;
}

bool HasValues(const ComicInfoValues& values) {
  return IsNonEmpty(values.title) || IsNonEmpty(values.writer) || IsNonEmpty(values.series) ||
         IsNonEmpty(values.volume) || IsNonEmpty(values.number) || !values.tags.empty() || IsNonEmpty(values.count);
}

std::optional<std::size_t> FindComicInfoEntry(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    // ASCII lower-casing is enough: no other character lower-cases to one of
    // the letters of "comicinfo.xml".
    if (AsciiLower(LastName(names[i])) == "comicinfo.xml") return i;
  }
  return std::nullopt;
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
