// Walks the shared zip corpus: every fixture must be listed and read the way
// its table row expects. Rows whose outcome the zip rules leave open carry
// this reader's decision in kDecisions below.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "util/zip_reader.h"

namespace {

namespace fs = std::filesystem;

// The root comes from a build-time definition. Below it, the zip and generated folders each hold
// fixtures beside the table that describes them.
const fs::path kCorpus = fs::path(VELTRANE_SHARED_DIR) / "corpus";

// Outcome chosen for a row marked "either"; a column that is not "either"
// in the table keeps its own value.
struct Decision {
  // True if the content of every entry can be read. False together with lists true means that the
  // directory opens but some content is refused, as in the deflate64 row.
  bool readable;
  bool lists;
  const char* reason;
};

// The central directory is authoritative: local headers serve only to find
// where an entry's data begins, data descriptors are not consulted, the end
// records' entry counts are not trusted (the directory's size decides), and
// content is verified by the central sizes and CRC-32.
const std::map<std::string, Decision> kDecisions = {
    {"libzip-incons-streamed.zip", {true, true, "data descriptor not consulted; central CRC and sizes verify"}},
    {"libzip-incons-streamed-2.zip", {true, true, "local and descriptor values not consulted; central ones verify"}},
    {"libzip-incons-eocd64.zip", {true, true, "a valid Zip64 end record supersedes the classic one"}},
    {"libzip-incons-eocd64-gap.zip", {true, true, "the locator finds the Zip64 record; bytes after it are ignored"}},
    {"libzip-incons-file-count-overflow.zip", {true, true, "entry counts ignored; the directory size gives one record"}},
    {"libzip-incons-file-count-high.zip", {true, true, "entry counts ignored; the directory size gives one record"}},
    {"libzip-incons-file-count-low.zip", {true, true, "entry counts ignored; all three records are listed"}},
    {"libzip-incons-zip64-checkcons-overflow.zip", {false, true, "listing needs no data; reading finds the sizes beyond the file"}},
    {"libzip-incons-central-file-comment-longer.zip", {false, false, "a record running past the directory is damage"}},
    {"libzip-zip-in-archive-comment.zip", {true, true, "prefer the end record that ends the file and needs no offset correction"}},
    {"libzip-zip64-in-archive-comment.zip", {true, true, "prefer the end record that ends the file and needs no offset correction"}},
    {"libzip-junk-at-end.zip", {true, true, "trailing junk after the end record is tolerated"}},
    {"libzip-incons-archive-comment-longer.zip", {true, true, "the archive comment is never used, so its length does not matter"}},
    {"libzip-incons-archive-comment-shorter.zip", {true, true, "bytes after the comment are trailing junk, tolerated"}},
    {"libzip-incons-local-crc.zip", {true, true, "the central CRC-32 is the one verified"}},
    {"libzip-incons-local-compression-method.zip", {true, true, "the central method is the one used"}},
    {"libzip-incons-central-compsize-larger.zip", {false, true, "a stored entry whose two central sizes differ is damaged"}},
    {"libzip-incons-local-size-larger.zip", {true, true, "local sizes not consulted"}},
    {"libzip-incons-local-compsize-larger.zip", {true, true, "local sizes not consulted"}},
    {"libzip-incons-local-filename.zip", {true, true, "names come from the central directory"}},
    {"libzip-incons-local-filename-missing.zip", {true, true, "names come from the central directory"}},
    {"libzip-incons-ef-central-size-wrong.zip", {false, false, "a central extra field overrunning its block is damage"}},
    {"libzip-incons-ef-local-id-size.zip", {true, true, "local extra fields are skipped by their total length only"}},
    {"libzip-incons-ef-local-utf8name-ascii.zip", {true, true, "names come from the central directory"}},
    {"libzip-incons-trailing-garbage.zip", {true, true, "bytes after the end of a complete stream are ignored; size and CRC verify"}},
    {"libzip-extra_field_align_1-ff.zip", {true, true, "fewer than four bytes after the last extra field are padding"}},
    {"libarchive-test_read_format_zip_7075_utf8_paths.zip", {true, true, "names come from the central directory"}},
    {"libarchive-test_read_format_zip_padded2.zip", {true, true, "trailing junk after the end record is tolerated"}},
    {"libarchive-test_read_format_zip_padded3.zip", {true, true, "prepended data corrected; trailing junk tolerated"}},
    {"libarchive-test_t_bad.zip", {true, true, "local extra fields are skipped by their total length only"}},
    {"minizip-ng-incorrect_number_entries.zip", {true, true, "entry counts ignored; the directory size decides"}},
    {"zip2-comment_garbage.zip", {true, true, "bytes after the comment are trailing junk, tolerated"}},
    {"zip2-misaligned_comment.zip", {true, true, "bytes after the comment are trailing junk, tolerated"}},
    {"zip2-invalid_cde_number_of_files_allocation_smaller_offset.zip", {true, true, "entry counts ignored; an empty directory"}},
    {"zip2-extended_timestamp_bad.zip", {false, false, "a central extra field overrunning its block is damage"}},
    {"zip2-raw_deflate64_index_out_of_bounds.zip", {false, true, "listing works; method 9 is not read"}},
};

using Row = std::map<std::string, std::string>;

// Reads a tab-separated table whose first line names the columns, and returns one map from column
// name to cell for each later line. A file that cannot be opened is reported and gives no rows, so
// the callers' final comparison with the folder fails as well.
std::vector<Row> ReadTable(const fs::path& file) {
  std::ifstream in(file);
  EXPECT_TRUE(in) << file;
  std::vector<Row> rows;
  std::string line;
  std::vector<std::string> header;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::size_t from = 0;
    // Empty cells are kept: a, tab, tab, b gives three cells with the middle one empty. The text
    // after the last tab is added below the loop.
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
      cells.push_back(line.substr(from, tab - from));
    }
    cells.push_back(line.substr(from));
    if (header.empty()) {
      header = cells;
      continue;
    }
    Row row;
    // A line shorter than the header leaves its last columns out of the map, and row.at then
    // throws for them. Cells beyond the header are dropped.
    for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    rows.push_back(row);
  }
  return rows;
}

// Undoes the table's escapes: "\\" is a backslash, "\xNN" a control byte.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A doubled backslash has to be tested first and taken as a pair: \\x41 then yields the four
    // characters \x41, not the single byte 0x41.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out.push_back('\\');
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      // Two hex digits become one byte, so \x1f gives 31. The 3 added here and the loop's own step
      // pass over all four characters.
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Names from a cell of " | "-separated names ("" = empty name).
std::vector<std::string> SplitNames(const std::string& cell) {
  std::vector<std::string> names;
  // An empty cell and "(no entries)" both mean no names at all, unlike a cell of two quote
  // characters, which means one entry with an empty name.
  if (cell.empty() || cell == "(no entries)") return names;
  std::size_t from = 0;
  for (;;) {
    // Splitting comes before unescaping, so a bar written as an escape stays inside its name. In
    // "a | b" the separator is found at 1, the first name is a, and the next one starts at 1 + 3 =
    // 4.
    const std::size_t bar = cell.find(" | ", from);
    const std::string name = cell.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    names.push_back(name == "\"\"" ? std::string() : Unescape(name));
    if (bar == std::string::npos) break;
    from = bar + 3;
  }
  return names;
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : " | ") + name;
  return out;
}

struct Outcome {
  bool lists = false;
  bool readable = false;
  std::vector<std::string> names;
  std::string error;
};

// Tries an archive in two stages: constructing the reader decides whether it lists, and reading
// its entries decides whether it is readable. A ZipError at either stage becomes part of the
// outcome; another exception escapes and fails the test.
Outcome ReadArchive(const fs::path& file) {
  Outcome outcome;
  try {
    ZipReader reader(file.string());
    outcome.lists = true;
    for (const auto& entry : reader.entries()) outcome.names.push_back(entry.name);
    // Set before the loop and cleared by an entry that fails, so an archive without entries counts
    // as readable.
    outcome.readable = true;
    for (std::size_t i = 0; i < reader.entries().size(); ++i) {
      // Caught inside the loop, so the entries after a failing one are still tried and error keeps
      // the last message.
      try {
        reader.ReadEntry(i, [](std::span<const char>) {});
      } catch (const ZipError& error) {
        outcome.readable = false;
        outcome.error = error.what();
      }
    }
  } catch (const ZipError& error) {
    outcome.error = error.what();
  }
  return outcome;
}

// A plain yes or no in the table wins over a decision, which counts where the cell says either. An
// unknown word, or either without a decision, is reported as a failure, and the run goes on to the
// next fixture.
bool Expected(const std::string& cell, std::optional<bool> decided, const std::string& file, const char* column) {
  if (cell == "yes") return true;
  if (cell == "no") return false;
  EXPECT_EQ(cell, "either") << file << ": unknown " << column << " value";
  EXPECT_TRUE(decided.has_value()) << file << ": no decision for " << column;
  return decided.value_or(false);
}

void CheckFixture(const fs::path& file, bool lists, bool readable, const std::optional<std::vector<std::string>>& names) {
  const Outcome got = ReadArchive(file);
  const std::string name = file.filename().string();
  EXPECT_EQ(got.lists, lists) << name << ": " << got.error;
  // Content cannot be read without a listing, so a row with lists false is checked as unreadable
  // whatever its other column says.
  EXPECT_EQ(got.readable, readable && lists) << name << ": " << got.error;
  // This covers expected failures too: the message must begin with the archive's path and a colon.
  if (!got.error.empty()) {
    EXPECT_EQ(got.error.rfind(file.string() + ": ", 0), 0u) << "error does not name the archive: " << got.error;
  }
  // With nullopt the names are not checked; an empty list is still compared.
  if (got.lists && lists && names) {
    EXPECT_EQ(Join(got.names), Join(*names)) << name;
  }
}

std::set<std::string> FixturesIn(const fs::path& folder, const std::set<std::string>& skip) {
  std::set<std::string> found;
  for (const auto& item : fs::directory_iterator(folder)) {
    const std::string name = item.path().filename().string();
    if (item.is_regular_file() && !skip.count(name)) found.insert(name);
  }
  return found;
}

TEST(ZipCorpus, CollectedFixturesReadAsTabled) {
  const auto rows = ReadTable(kCorpus / "zip" / "MANIFEST.tsv");
  std::set<std::string> tabled;
  std::set<std::string> decided_rows;
  for (const Row& row : rows) {
    const std::string& file = row.at("file");
    tabled.insert(file);
    const auto decision = kDecisions.find(file);
    const bool either = row.at("strict_readable") == "either" || row.at("strict_lists") == "either";
    if (either) decided_rows.insert(file);
    std::optional<bool> decided_readable, decided_lists;
    if (decision != kDecisions.end()) {
      decided_readable = decision->second.readable;
      decided_lists = decision->second.lists;
    }
    const bool lists = Expected(row.at("strict_lists"), decided_lists, file, "strict_lists");
    const bool readable = Expected(row.at("strict_readable"), decided_readable, file, "strict_readable");
    // "-" is the literal name "-" when the survey listed it so; otherwise
    // the table has no names for the row.
    std::optional<std::vector<std::string>> names;
    const std::string& expected_names = row.at("spec_entries");
    // A Python cell such as "- (12)" shows an entry really called "-". If neither condition holds,
    // names stays nullopt and CheckFixture skips the comparison.
    if (expected_names != "-" || row.at("python_entries(name (size))").rfind("- (", 0) == 0) names = SplitNames(expected_names);
    CheckFixture(kCorpus / "zip" / file, lists, readable, names);
  }
  // Equality works both ways: a fixture without a row fails, and so does a row without a fixture.
  EXPECT_EQ(FixturesIn(kCorpus / "zip", {"MANIFEST.tsv"}), tabled);
  // The reverse check: a decision whose row is gone or no longer says either would otherwise stay
  // unnoticed.
  for (const auto& [file, decision] : kDecisions) {
    EXPECT_TRUE(decided_rows.count(file)) << file << " is decided but not marked either";
  }
}

TEST(ZipCorpus, GeneratedFixturesReadAsTabled) {
  const auto rows = ReadTable(kCorpus / "generated" / "EXPECTATIONS.tsv");
  std::set<std::string> tabled;
  for (const Row& row : rows) {
    const std::string& file = row.at("name");
    tabled.insert(file);
    // With nullopt there are no decisions to fall back on, so either in this table is a failure.
    const bool lists = Expected(row.at("lists"), std::nullopt, file, "lists");
    const bool readable = Expected(row.at("readable"), std::nullopt, file, "readable");
    std::vector<std::string> names;
    const std::string& expected = row.at("expected_entries");
    // The cell describes its names without listing them: e00000 to e65599, 65600 in all, more than
    // a 16-bit entry count can hold.
    if (expected.rfind("PATTERN e%05d for 0..65599", 0) == 0) {
      for (int i = 0; i < 65600; ++i) {
        std::ostringstream name;
        name << 'e' << std::setw(5) << std::setfill('0') << i;
        names.push_back(name.str());
      }
    } else {
      // Another pattern would be taken for a literal name below, so it gets its own message.
      EXPECT_EQ(expected.find("PATTERN"), std::string::npos) << file << ": unknown pattern";
      names = SplitNames(expected);
    }
    CheckFixture(kCorpus / "generated" / file, lists, readable, names);
  }
  std::set<std::string> present;
  for (const auto& name : FixturesIn(kCorpus / "generated", {})) {
    // Just .zip files need a row; the table itself lies in the same folder and is passed over.
    if (fs::path(name).extension() == ".zip") present.insert(name);
  }
  EXPECT_EQ(present, tabled);
}

}  // namespace
