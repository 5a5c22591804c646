// Walks the zip corpus in tests/data/zip-corpus: every fixture must be listed and read the way
// its table row expects. Rows whose outcome the zip rules leave open carry
// this reader's decision in kDecisions below. Then every fixture goes through
// the binary's rewrite, which must keep what the reader reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"
#include "util/zip/reader.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(VELTRANE_TEST_DATA_DIR) / "zip-corpus";

// Outcome chosen for a row marked "either"; a column that is not "either"
// in the table keeps its own value.
struct Decision {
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
    {"libzip-incons-file-count-overflow.zip",
     {true, true, "entry counts ignored; the directory size gives one record"}},
    {"libzip-incons-file-count-high.zip", {true, true, "entry counts ignored; the directory size gives one record"}},
    {"libzip-incons-file-count-low.zip", {true, true, "entry counts ignored; all three records are listed"}},
    {"libzip-incons-zip64-checkcons-overflow.zip",
     {false, true, "listing needs no data; reading finds the sizes beyond the file"}},
    {"libzip-incons-central-file-comment-longer.zip", {false, false, "a record running past the directory is damage"}},
    {"libzip-zip-in-archive-comment.zip",
     {true, true, "prefer the end record that ends the file and needs no offset correction"}},
    {"libzip-zip64-in-archive-comment.zip",
     {true, true, "prefer the end record that ends the file and needs no offset correction"}},
    {"libzip-junk-at-end.zip", {true, true, "trailing junk after the end record is tolerated"}},
    {"libzip-incons-archive-comment-longer.zip",
     {true, true, "the archive comment is never used, so its length does not matter"}},
    {"libzip-incons-archive-comment-shorter.zip", {true, true, "bytes after the comment are trailing junk, tolerated"}},
    {"libzip-incons-local-crc.zip", {true, true, "the central CRC-32 is the one verified"}},
    {"libzip-incons-local-compression-method.zip", {true, true, "the central method is the one used"}},
    {"libzip-incons-central-compsize-larger.zip",
     {false, true, "a stored entry whose two central sizes differ is damaged"}},
    {"libzip-incons-local-size-larger.zip", {true, true, "local sizes not consulted"}},
    {"libzip-incons-local-compsize-larger.zip", {true, true, "local sizes not consulted"}},
    {"libzip-incons-local-filename.zip", {true, true, "names come from the central directory"}},
    {"libzip-incons-local-filename-missing.zip", {true, true, "names come from the central directory"}},
    {"libzip-incons-ef-central-size-wrong.zip",
     {false, false, "a central extra field overrunning its block is damage"}},
    {"libzip-incons-ef-local-id-size.zip", {true, true, "local extra fields are skipped by their total length only"}},
    {"libzip-incons-ef-local-utf8name-ascii.zip", {true, true, "names come from the central directory"}},
    {"libzip-incons-trailing-garbage.zip",
     {true, true, "bytes after the end of a complete stream are ignored; size and CRC verify"}},
    {"libzip-extra_field_align_1-ff.zip", {true, true, "fewer than four bytes after the last extra field are padding"}},
    {"libarchive-test_read_format_zip_7075_utf8_paths.zip", {true, true, "names come from the central directory"}},
    {"libarchive-test_read_format_zip_padded2.zip", {true, true, "trailing junk after the end record is tolerated"}},
    {"libarchive-test_read_format_zip_padded3.zip", {true, true, "prepended data corrected; trailing junk tolerated"}},
    {"libarchive-test_t_bad.zip", {true, true, "local extra fields are skipped by their total length only"}},
    {"minizip-ng-incorrect_number_entries.zip", {true, true, "entry counts ignored; the directory size decides"}},
    {"zip2-comment_garbage.zip", {true, true, "bytes after the comment are trailing junk, tolerated"}},
    {"zip2-misaligned_comment.zip", {true, true, "bytes after the comment are trailing junk, tolerated"}},
    {"zip2-invalid_cde_number_of_files_allocation_smaller_offset.zip",
     {true, true, "entry counts ignored; an empty directory"}},
    {"zip2-extended_timestamp_bad.zip", {false, false, "a central extra field overrunning its block is damage"}},
    {"zip2-raw_deflate64_index_out_of_bounds.zip", {false, true, "listing works; method 9 is not read"}},
};

using Row = std::map<std::string, std::string>;

// A table that is missing or holds no rows would let every check below pass
// having checked nothing, so it stops the test.
std::vector<Row> ReadTable(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot open the table " + file.string());
  std::vector<Row> rows;
  std::string line;
  std::vector<std::string> header;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
      cells.push_back(line.substr(from, tab - from));
    }
    cells.push_back(line.substr(from));
    if (header.empty()) {
      header = cells;
      continue;
    }
    Row row;
    for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    rows.push_back(row);
  }
  if (rows.empty()) throw std::runtime_error("the table " + file.string() + " holds no rows");
  return rows;
}

// Undoes the table's escapes: "\\" is a backslash, "\xNN" a control byte.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out.push_back('\\');
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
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
  if (cell.empty() || cell == "(no entries)") return names;
  std::size_t from = 0;
  for (;;) {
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
  std::vector<std::optional<std::string>> contents;  // none: the entry cannot be read
  std::string error;
};

Outcome ReadArchive(const fs::path& file) {
  Outcome outcome;
  try {
    ZipReader reader(file.string());
    outcome.lists = true;
    for (const auto& entry : reader.entries()) outcome.names.push_back(entry.name);
    outcome.readable = true;
    for (std::size_t i = 0; i < reader.entries().size(); ++i) {
      try {
        outcome.contents.push_back(reader.ReadEntry(i));
      } catch (const FailureError& error) {
        EXPECT_EQ(error.failure().kind, FailureKind::kZipUnreadable) << error.what();
        EXPECT_EQ(error.failure().subject, file.string()) << error.what();
        outcome.contents.push_back(std::nullopt);
        outcome.readable = false;
        outcome.error = error.what();
      }
    }
  } catch (const FailureError& error) {
    EXPECT_EQ(error.failure().kind, FailureKind::kZipUnreadable) << error.what();
    EXPECT_EQ(error.failure().subject, file.string()) << error.what();
    outcome.error = error.what();
  }
  return outcome;
}

bool Expected(const std::string& cell, std::optional<bool> decided, const std::string& file, const char* column) {
  if (cell == "yes") return true;
  if (cell == "no") return false;
  EXPECT_EQ(cell, "either") << file << ": unknown " << column << " value";
  EXPECT_TRUE(decided.has_value()) << file << ": no decision for " << column;
  return decided.value_or(false);
}

void CheckFixture(const fs::path& file, bool lists, bool readable,
                  const std::optional<std::vector<std::string>>& names) {
  const Outcome got = ReadArchive(file);
  const std::string name = file.filename().string();
  EXPECT_EQ(got.lists, lists) << name << ": " << got.error;
  EXPECT_EQ(got.readable, readable && lists) << name << ": " << got.error;
  if (!got.error.empty()) {
    EXPECT_EQ(got.error.rfind(file.string() + ": ", 0), 0u) << "error does not name the archive: " << got.error;
  }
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
    const std::string& expected_names = row.at("expected_entries");
    if (expected_names != "-" || row.at("python_entries(name (size))").rfind("- (", 0) == 0)
      names = SplitNames(expected_names);
    CheckFixture(kCorpus / "zip" / file, lists, readable, names);
  }
  EXPECT_EQ(FixturesIn(kCorpus / "zip", {"MANIFEST.tsv"}), tabled);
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
    const bool lists = Expected(row.at("lists"), std::nullopt, file, "lists");
    const bool readable = Expected(row.at("readable"), std::nullopt, file, "readable");
    std::vector<std::string> names;
    const std::string& expected = row.at("expected_entries");
    if (expected.rfind("PATTERN e%05d for 0..65599", 0) == 0) {
      for (int i = 0; i < 65600; ++i) {
        std::ostringstream name;
        name << 'e' << std::setw(5) << std::setfill('0') << i;
        names.push_back(name.str());
      }
    } else {
      EXPECT_EQ(expected.find("PATTERN"), std::string::npos) << file << ": unknown pattern";
      names = SplitNames(expected);
    }
    CheckFixture(kCorpus / "generated" / file, lists, readable, names);
  }
  std::set<std::string> present;
  for (const auto& name : FixturesIn(kCorpus / "generated", {})) {
    if (fs::path(name).extension() == ".zip") present.insert(name);
  }
  EXPECT_EQ(present, tabled);
}

// The entry the update path takes as the document: the first file entry whose
// last "/"-separated part is comicinfo.xml in any letter case; the number of
// names when there is none.
std::size_t DocumentEntry(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (name.empty() || name.back() == '/') continue;
    std::string last = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    for (char& c : last) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (last == "comicinfo.xml") return i;
  }
  return names.size();
}

// An archive as Python's zipfile reads it: its comment, and each entry's
// decoded name, content and method, with the name's stored bytes and flag
// bit 11. `read` is false when Python could not read the archive whole.
struct PythonView {
  bool read = false;
  std::string comment;
  std::vector<test_support::ReadEntry> entries;
  std::vector<std::pair<std::string, bool>> stored_names;  // bytes, bit 11
  bool operator==(const PythonView&) const = default;
};

// Reads every archive in one run of the interpreter.
std::vector<PythonView> ReadZips(const std::vector<fs::path>& archives) {
  // Every field is "x" and hex, so that none is empty.
  const std::string script =
      "import sys, zipfile\n"
      "for path in sys.argv[1:]:\n"
      "    try:\n"
      "        lines = []\n"
      "        with zipfile.ZipFile(path) as z:\n"
      "            lines.append('comment x' + z.comment.hex())\n"
      "            for i in z.infolist():\n"
      "                bit11 = i.flag_bits & 0x800\n"
      "                stored = i.orig_filename.encode('utf-8' if bit11 else 'cp437')\n"
      "                lines.append(' '.join(['entry', 'x' + i.filename.encode('utf-8').hex(), 'x' + stored.hex(),\n"
      "                                       '1' if bit11 else '0', 'x' + z.open(i).read().hex(), "
      "str(i.compress_type)]))\n"
      "        print('archive')\n"
      "        print('\\n'.join(lines))\n"
      "    except Exception as error:\n"
      "        print('unreadable')\n";
  std::vector<std::string> argv = {"python3", "-c", script};
  for (const auto& archive : archives) argv.push_back(archive.string());
  const test_support::RunResult read = test_support::RunProgram(argv);
  EXPECT_EQ(read.err, "");
  std::vector<PythonView> all;
  std::istringstream lines(read.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "archive" || kind == "unreadable") {
      all.emplace_back();
      all.back().read = kind == "archive";
    } else if (kind == "comment" && !all.empty()) {
      std::string comment;
      fields >> comment;
      all.back().comment = test_support::Unhex(comment.substr(1));
    } else if (kind == "entry" && !all.empty()) {
      std::string name, stored, bit11, content;
      int method = -1;
      fields >> name >> stored >> bit11 >> content >> method;
      all.back().entries.push_back(
          {test_support::Unhex(name.substr(1)), test_support::Unhex(content.substr(1)), method});
      all.back().stored_names.emplace_back(test_support::Unhex(stored.substr(1)), bit11 == "1");
    }
  }
  return all;
}

bool SameNamesAndContents(const std::vector<test_support::ReadEntry>& a, const Outcome& b) {
  if (a.size() != b.names.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b.names[i] || !b.contents[i] || a[i].content != *b.contents[i]) return false;
  }
  return true;
}

// Python's view of a rewritten archive is the kept entries, names and
// comment, then the new document.
bool ReadsAsRewritten(PythonView view, const std::string& comment, const std::vector<test_support::ReadEntry>& kept,
                      const std::vector<std::pair<std::string, bool>>& kept_stored_names, const std::string& document) {
  if (!view.read || view.comment != comment || view.entries.empty()) return false;
  if (view.entries.back().name != document ||
      view.entries.back().content.find("<Title>X</Title>") == std::string::npos) {
    return false;
  }
  view.entries.pop_back();
  view.stored_names.pop_back();
  return view.entries == kept && view.stored_names == kept_stored_names;
}

// Every fixture through the real binary: an archive that reads whole comes out
// of the rewrite with each entry in place, stored, its name's bytes and flag
// and the archive comment kept, as Python's zipfile and unzip read it; any
// other archive is left byte for byte, with nothing beside it.
TEST(ZipCorpus, RewriteKeepsEveryEntryOrLeavesTheArchiveAlone) {
  std::vector<fs::path> fixtures;
  for (const char* folder : {"zip", "generated"}) {
    for (const auto& item : fs::directory_iterator(kCorpus / folder)) {
      const std::string ext = item.path().extension().string();
      if (item.is_regular_file() && ext != ".tsv" && ext != ".json") fixtures.push_back(item.path());
    }
  }
  test_support::TempFolder tmp;
  struct Rewritten {
    std::string fixture;
    fs::path source;
    fs::path archive;
    Outcome original;                           // as our reader read the fixture
    std::string comment;                        // the fixture's archive comment, as our reader found it
    std::vector<test_support::ReadEntry> kept;  // the entries expected before the document
    std::vector<std::pair<std::string, bool>> kept_stored_names;  // their names' expected bytes and bit 11
    std::string document;
    bool unzip_passed_before = false;
  };
  std::vector<Rewritten> rewritten;
  std::size_t kept_comments = 0, kept_legacy_names = 0, refused_comments = 0;
  for (std::size_t n = 0; n < fixtures.size(); ++n) {
    const std::string name = fixtures[n].filename().string();
    const fs::path folder = tmp.path() / std::to_string(n);
    const fs::path archive = folder / "a.cbz";
    fs::create_directory(folder);
    fs::copy_file(fixtures[n], archive);
    const std::string before = test_support::ReadFile(archive);
    const Outcome original = ReadArchive(archive);
    const std::size_t found = DocumentEntry(original.names);
    const bool has_document = found < original.names.size();
    Rewritten item{name, fixtures[n], archive, original,
                   {},   {},          {},      has_document ? original.names[found] : "ComicInfo.xml"};
    if (original.lists) {
      ZipReader reader(archive.string());
      item.comment = reader.comment();
      for (const ZipEntry& entry : reader.entries()) {
        if (entry.name == item.document) continue;
        // A name read as code page 437 for want of bit 11 or a Unicode Path
        // field keeps its stored bytes; any other is written in UTF-8.
        const bool ascii = std::all_of(entry.name.begin(), entry.name.end(), [](char c) { return (c & 0x80) == 0; });
        item.kept_stored_names.emplace_back(entry.name_from_code_page_437 ? entry.stored_name : entry.name,
                                            !entry.name_from_code_page_437 && !ascii);
      }
    }
    // unzip takes an empty entry name for a damaged header.
    const bool empty_name = std::find(original.names.begin(), original.names.end(), "") != original.names.end();
    item.unzip_passed_before = !empty_name && test_support::UnzipTestPasses(archive);
    const test_support::RunResult run = test_support::Veltrane({"--in", "a.cbz", "--title", "X"}, folder);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << name;
    if (!original.lists || (has_document && !original.contents[found])) {
      EXPECT_EQ(run.status, 1) << name;
      EXPECT_EQ(run.err.rfind("veltrane: error: a.cbz: ", 0), 0u) << name << ": " << run.err;
      EXPECT_EQ(test_support::ReadFile(archive), before) << name;
      continue;
    }
    // A comment that holds an end record's signature (a whole archive or a
    // fake end record inside it) is refused: copied, it would mislead the
    // readers that search the end backwards.
    if (item.comment.find(std::string("PK\x05\x06", 4)) != std::string::npos) {
      EXPECT_EQ(run.status, 1) << name;
      EXPECT_NE(
          run.out.find("T : ZIP 파일 업데이트 오류: a.cbz: its archive comment holds an end-of-central-directory"),
          std::string::npos)
          << name << ": " << run.out;
      EXPECT_EQ(test_support::ReadFile(archive), before) << name;
      ++refused_comments;
      continue;
    }
    // A failed rewrite is logged, and the run's exit status reports it. No
    // fixture that reads whole has entries stored over shared bytes, so none
    // is refused for that.
    EXPECT_EQ(run.status, original.readable ? 0 : 1) << name << ": " << run.err;
    if (!original.readable) {
      EXPECT_NE(run.out.find("T : ZIP 파일 업데이트 오류: a.cbz: "), std::string::npos) << name << ": " << run.out;
      EXPECT_EQ(test_support::ReadFile(archive), before) << name;
      continue;
    }
    for (std::size_t i = 0; i < original.names.size(); ++i) {
      if (original.names[i] != item.document) item.kept.push_back({original.names[i], *original.contents[i], 0});
    }
    // What unzip accepted before, it accepts after the rewrite.
    if (item.unzip_passed_before) {
      EXPECT_TRUE(test_support::UnzipTestPasses(archive)) << name;
    }
    kept_comments += !item.comment.empty();
    kept_legacy_names +=
        static_cast<std::size_t>(std::count_if(item.kept_stored_names.begin(), item.kept_stored_names.end(),
                                               [](const auto& stored) { return !stored.second; }));
    rewritten.push_back(std::move(item));
  }
  std::vector<fs::path> sources, archives;
  for (const auto& item : rewritten) {
    sources.push_back(item.source);
    archives.push_back(item.archive);
  }
  const std::vector<PythonView> before = ReadZips(sources);
  std::vector<PythonView> after = ReadZips(archives);
  ASSERT_EQ(before.size(), rewritten.size());
  ASSERT_EQ(after.size(), rewritten.size());
  for (std::size_t n = 0; n < after.size(); ++n) {
    const Rewritten& item = rewritten[n];
    SCOPED_TRACE(item.fixture);
    // Our own reader sees the kept comment.
    EXPECT_EQ(ZipReader(item.archive.string()).comment(), item.comment);
    if (!before[n].read || !SameNamesAndContents(before[n].entries, item.original)) {
      // Python read the fixture otherwise than we do: a method it lacks, a
      // Unicode Path field it ignores, an archive or end record inside the
      // comment. It must read the rewrite as we do, or as it read the fixture.
      EXPECT_TRUE(ReadsAsRewritten(after[n], item.comment, item.kept, item.kept_stored_names, item.document) ||
                  after[n] == before[n]);
      continue;
    }
    ASSERT_TRUE(after[n].read);
    EXPECT_EQ(after[n].comment, item.comment);
    ASSERT_FALSE(after[n].entries.empty());
    EXPECT_EQ(after[n].entries.back().name, item.document);
    EXPECT_NE(after[n].entries.back().content.find("<Title>X</Title>"), std::string::npos);
    after[n].entries.pop_back();
    after[n].stored_names.pop_back();
    EXPECT_TRUE(after[n].entries == item.kept);
    EXPECT_TRUE(after[n].stored_names == item.kept_stored_names);
  }
  // The corpus holds commented archives and names stored in code page 437
  // among those rewritten; the checks above saw them.
  EXPECT_GT(kept_comments, 0u);
  EXPECT_EQ(refused_comments, 3u);  // two libzip fixtures and comment-fake-eocd.zip
  EXPECT_GT(kept_legacy_names, 0u);
}

}  // namespace
