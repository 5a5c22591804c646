// A run over a library may prepare, flush and rename the rewrites of several
// archives together. Through the real binary: what a user sees is still one
// archive after another (the combined output of a mixed library is byte for
// byte the stored one, and every archive is written as a run over it alone
// writes it), SIGINT removes every pending temporary file and never leaves
// a success line for an archive that was not replaced, and a failed flush
// fails every archive it concerned. Kills are swept in e2e_kill_sweep_test.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "e2e_pages.h"
#include "support/faults.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const fs::path kGoldenFolder = fs::path(VELTRANE_TEST_DATA_DIR) / "group-commit";
const std::string kFound = "T : 파일 발견: ";
const std::string kOldDocument = "<ComicInfo><Title>old</Title></ComicInfo>";

// ---------------------------------------------------------------------------
// The mixed library: every case a library run meets, in four folders.

enum class Kind {
  kUpdated,           // a document that the values change
  kCreated,           // no document
  kUnchanged,         // a document that already reads as it would be written
  kNotZip,            // a failure line on standard error
  kReadOnly,          // mode 0444: refused
  kForeignTemporary,  // "{archive}.tmp" is somebody else's file: refused
  kHardLinked,        // a second name outside the library: a warning
  kBareAmpersand,     // repaired with --fix-xml, a parse failure without
  kNotUtf8,           // a parse failure either way
  kNestedEntry,       // the document in a subfolder, in capitals
};

struct Book {
  std::string path;
  Kind kind;
};

// The values every run of the mixed library gives, distinct per archive so
// that a document written into the wrong archive shows.
const std::vector<std::string> kValues = {"--title", "<filename>", "--series", "<currentfolder>"};

std::vector<Book> MixedBooks() {
  const Kind plain[] = {Kind::kUpdated, Kind::kCreated, Kind::kUnchanged};
  const std::string folders[] = {"lib", "lib/상권", "lib/상권/외전", "lib/하권"};
  std::vector<Book> books;
  for (std::size_t f = 0; f < std::size(folders); ++f) {
    for (std::size_t i = 1; i <= 6; ++i) {
      books.push_back({folders[f] + "/" + std::to_string(i) + "화.cbz", plain[(f + i) % std::size(plain)]});
    }
  }
  const Book special[] = {
      {"lib/broken.cbz", Kind::kNotZip},
      {"lib/상권/read only.cbz", Kind::kReadOnly},
      {"lib/상권/latin1.cbz", Kind::kNotUtf8},
      {"lib/상권/외전/busy.cbz", Kind::kForeignTemporary},
      {"lib/상권/외전/nested.cbz", Kind::kNestedEntry},
      {"lib/하권/linked.cbz", Kind::kHardLinked},
      {"lib/하권/amp & co.cbz", Kind::kBareAmpersand},
  };
  books.insert(books.end(), std::begin(special), std::end(special));
  return books;
}

// The document an update with kValues writes for the archive.
std::string UpdatedDocument(const std::string& path) {
  const fs::path archive(path);
  return kDeclaration + "<ComicInfo><Title>" + archive.stem().string() + "</Title><Series>" +
         archive.parent_path().filename().string() + "</Series></ComicInfo>";
}

std::vector<Entry> EntriesOf(const Book& book) {
  switch (book.kind) {
    case Kind::kCreated:
    case Kind::kReadOnly: return kPages;
    case Kind::kUnchanged: return PagesAnd({{"ComicInfo.xml", UpdatedDocument(book.path)}});
    case Kind::kBareAmpersand:
      return PagesAnd({{"ComicInfo.xml", "<ComicInfo><Title>Tom & Jerry</Title></ComicInfo>", kDeflated}});
    case Kind::kNotUtf8: return PagesAnd({{"ComicInfo.xml", "<ComicInfo><Title>Caf\xE9</Title></ComicInfo>"}});
    case Kind::kNestedEntry: return PagesAnd({{"meta/COMICINFO.XML", kOldDocument}});
    default: return PagesAnd({{"ComicInfo.xml", kOldDocument, kDeflated}});
  }
}

// Builds the mixed library under `folder`, the same bytes every time.
// The archives are built once and copied: starting Python takes longer than
// a run on a busy machine.
void BuildMixedLibrary(const fs::path& folder) {
  const std::vector<Book> books = MixedBooks();
  static const TempFolder pristine;
  static const bool built = [&books] {
    std::vector<ZipToMake> to_make;
    for (const Book& book : books) {
      if (book.kind != Kind::kNotZip)
        to_make.push_back({.path = pristine.path() / book.path, .entries = EntriesOf(book)});
    }
    MakeZips(to_make);
    return true;
  }();
  fs::create_directories(folder);
  if (built) fs::copy(pristine.path() / "lib", folder / "lib", fs::copy_options::recursive);
  for (const Book& book : books) {
    const fs::path archive = folder / book.path;
    switch (book.kind) {
      case Kind::kNotZip: WriteFile(archive, "this is not a zip archive at all\n"); break;
      case Kind::kReadOnly:
        fs::permissions(archive, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        break;
      case Kind::kForeignTemporary: WriteFile(archive.string() + ".tmp", "somebody's notes, not a leftover\n"); break;
      case Kind::kHardLinked:
        fs::create_directories(folder / "outside");
        fs::create_hard_link(archive, folder / "outside/linked copy.cbz");
        break;
      default: break;
    }
  }
}

// The archives under `folder` in the order a run lists them: a folder's
// archives in the order the file system gives them, then its subfolders,
// each with everything below it. The file system's order differs from one
// disk to the next, so the stored output is put into this order.
void ListArchives(const fs::path& cwd, const std::string& folder, std::vector<std::string>& archives) {
  std::vector<std::string> subfolders;
  for (const auto& entry : fs::directory_iterator(cwd / folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      subfolders.push_back(name);
    } else if (name.size() > 4 && name.ends_with(".cbz") && !name.starts_with(".")) {
      archives.push_back(folder + "/" + name);
    }
  }
  for (const std::string& subfolder : subfolders) ListArchives(cwd, folder + "/" + subfolder, archives);
}

// A run's combined output cut at each archive's "파일 발견" line: the lines
// before the first archive, and each archive's lines by its path. Processing
// one archive after another, every line between two such lines belongs to
// the first of them.
struct ArchiveBlocks {
  std::string head;
  std::map<std::string, std::string> of;  // by path
};

ArchiveBlocks SplitByArchive(const std::string& output) {
  ArchiveBlocks blocks;
  std::string* current = &blocks.head;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(kFound)) current = &blocks.of[line.substr(kFound.size())];
    *current += line + "\n";
  }
  return blocks;
}

// The output the stored blocks give for this listing order.
std::string InListingOrder(const ArchiveBlocks& blocks, const std::vector<std::string>& listing) {
  std::string output = blocks.head;
  for (const std::string& archive : listing) {
    const auto found = blocks.of.find(archive);
    output += found != blocks.of.end() ? found->second : "(no stored lines for " + archive + ")\n";
  }
  return output;
}

// Runs veltrane in `cwd` with standard output and standard error going to
// the one file, as `> log 2>&1` sends them; gives the log, times masked.
std::string CombinedOutput(const fs::path& cwd, const std::vector<std::string>& args, int& status) {
  TempFolder logs;
  const std::string log = logs / "combined.log";
  std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" >\"$COMBINED_LOG\" 2>&1", VELTRANE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  status = RunProgram(argv, {.cwd = cwd, .env = {"COMBINED_LOG=" + log}}).status;
  return MaskTimes(ReadFile(log));
}

// Runs a Python script over the folders, which it takes as its arguments,
// and gives what it printed.
std::string RunOverFolders(const std::string& script, const std::vector<fs::path>& folders) {
  std::vector<std::string> arguments;
  for (const fs::path& folder : folders) arguments.push_back(folder.string());
  const RunResult run = RunPython(script, arguments);
  if (run.status != 0) throw std::runtime_error("python3 could not read the libraries: " + run.err);
  return run.out;
}

// Every file under each folder: its path, mode, and with Python's zipfile
// its entries (name, CRC-32, size) and the SHA-256 of its bytes with the
// entry times zeroed, the one field that follows the clock. Two trees
// written alike give the same text.
std::vector<std::string> TreeSummaries(const std::vector<fs::path>& folders) {
  const std::string script =
      "import hashlib, os, struct, sys, zipfile\n"
      "def without_times(data):\n"
      "    data = bytearray(data)\n"
      "    end = data.rfind(b'PK\\x05\\x06')\n"
      "    if end < 0:\n"
      "        return bytes(data)\n"
      "    count, _, at = struct.unpack_from('<HII', data, end + 10)\n"
      "    for _ in range(count):\n"
      "        if data[at:at + 4] != b'PK\\x01\\x02':\n"
      "            break\n"
      "        data[at + 12:at + 16] = bytes(4)\n"
      "        local = struct.unpack_from('<I', data, at + 42)[0]\n"
      "        if data[local:local + 4] == b'PK\\x03\\x04':\n"
      "            data[local + 10:local + 14] = bytes(4)\n"
      "        n, m, k = struct.unpack_from('<HHH', data, at + 28)\n"
      "        at += 46 + n + m + k\n"
      "    return bytes(data)\n"
      "for index, folder in enumerate(sys.argv[1:]):\n"
      "    os.chdir(folder)\n"
      "    for top, dirs, files in sorted(os.walk('.')):\n"
      "        for name in sorted(files):\n"
      "            path = os.path.join(top, name)\n"
      "            data = open(path, 'rb').read()\n"
      "            try:\n"
      "                with zipfile.ZipFile(path) as z:\n"
      "                    bad = z.testzip()\n"
      "                    entries = ' '.join('%s:%08x:%d' % (i.filename, i.CRC, i.file_size) for i in z.infolist())\n"
      "                    entries += '' if bad is None else ' damaged:' + bad\n"
      "            except zipfile.BadZipFile:\n"
      "                entries = 'no zip'\n"
      "            print(index, path, oct(os.stat(path).st_mode & 0o7777), entries,\n"
      "                  hashlib.sha256(without_times(data)).hexdigest())\n";
  const std::string out = RunOverFolders(script, folders);
  std::vector<std::string> summaries(folders.size());
  std::istringstream lines(out);
  std::size_t index = 0;
  for (std::string line; lines >> index && std::getline(lines, line);) summaries.at(index) += line + "\n";
  return summaries;
}

struct DifferentialCase {
  std::string golden;  // file name in tests/data/group-commit
  std::vector<std::string> options;
};

TEST(EndToEndGroupCommit, LibraryRunGivesTheStoredOutputAndWritesWhatSingleArchiveRunsWrite) {
  const DifferentialCase cases[] = {
      {"mixed-library.log", {}},
      {"mixed-library-verbose-fix-xml.log", {"--verbose", "--fix-xml"}},
  };
  // Set to write the stored output anew from the binary under test; see the
  // README beside the stored files.
  const bool writing_golden = std::getenv("VELTRANE_WRITE_GOLDEN") != nullptr;
  for (const DifferentialCase& c : cases) {
    SCOPED_TRACE(c.golden);
    TempFolder library;
    BuildMixedLibrary(library.path());
    std::vector<std::string> args = {"--root", "lib"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), kValues.begin(), kValues.end());
    int status = -1;
    const std::string output = CombinedOutput(library.path(), args, status);
    EXPECT_EQ(status, 1) << output;  // the failing archives

    std::vector<std::string> listing;
    ListArchives(library.path(), "lib", listing);
    if (writing_golden) {
      const ArchiveBlocks actual = SplitByArchive(output);
      ASSERT_EQ(actual.of.size(), listing.size()) << output;
      std::string sorted = actual.head;
      for (const auto& [archive, lines] : actual.of) sorted += lines;
      WriteFile(kGoldenFolder / c.golden, sorted);
    }
    const ArchiveBlocks stored = SplitByArchive(ReadFile(kGoldenFolder / c.golden));
    EXPECT_EQ(output, InListingOrder(stored, listing));

    // The same library, each archive run by itself.
    TempFolder alone;
    BuildMixedLibrary(alone.path());
    for (const Book& book : MixedBooks()) {
      std::vector<std::string> single = {"--in", book.path};
      single.insert(single.end(), c.options.begin(), c.options.end());
      single.insert(single.end(), kValues.begin(), kValues.end());
      Veltrane(single, alone.path());
    }
    const std::vector<std::string> trees = TreeSummaries({library.path(), alone.path()});
    EXPECT_EQ(trees[0], trees[1]);
    // Every archive, the foreign temporary file and the second name.
    EXPECT_EQ(std::count(trees[0].begin(), trees[0].end(), '\n'), std::ssize(MixedBooks()) + 2) << trees[0];
    for (const Book& book : MixedBooks()) {
      if (book.kind != Kind::kNotZip) {
        EXPECT_TRUE(UnzipTestPasses(library.path() / book.path)) << book.path;
      }
    }
  }
  if (writing_golden) GTEST_SKIP() << "stored output written to " << kGoldenFolder;
}

// ---------------------------------------------------------------------------
// The small library: many archives a run rewrites, to stop it in the middle.

// lib/.../N.cbz in four folders; every other archive holds the old document,
// the rest none.
struct SmallBook {
  std::string path;
  bool has_document;
};

std::vector<SmallBook> SmallBooks() {
  std::vector<SmallBook> books;
  for (const std::string folder : {"lib", "lib/a", "lib/a/b", "lib/c"}) {
    for (int i = 1; i <= 10; ++i) books.push_back({folder + "/" + std::to_string(i) + ".cbz", i % 2 == 0});
  }
  return books;
}

// Built once and copied for every run: starting Python costs more than the
// run itself on a busy machine.
void BuildSmallLibrary(const fs::path& folder) {
  static const TempFolder pristine;
  static const bool built = [] {
    std::vector<ZipToMake> to_make;
    for (const SmallBook& book : SmallBooks()) {
      to_make.push_back({.path = pristine.path() / book.path,
                         .entries = book.has_document ? PagesAnd({{"ComicInfo.xml", kOldDocument}}) : kPages});
    }
    MakeZips(to_make);
    return true;
  }();
  fs::create_directories(folder);
  if (built) fs::copy(pristine.path() / "lib", folder / "lib", fs::copy_options::recursive);
}

const std::vector<std::string> kNewTitle = {"--root", "lib", "--title", "new"};

std::string DocumentBefore(const SmallBook& book) { return book.has_document ? kOldDocument : ""; }

std::string DocumentAfter(const SmallBook& book) {
  return book.has_document ? kDeclaration + "<ComicInfo><Title>new</Title></ComicInfo>"
                           : Created("<Title>new</Title><Manga>Yes</Manga><Count>-1</Count>");
}

// What Python's zipfile finds in every file under `folder`/lib: for an
// archive, "whole" or what is wrong, and its document (empty when it has
// none); any other file is listed as "extra".
struct FoundFile {
  std::string verdict;
  std::string document;
};
using FoundTree = std::map<std::string, FoundFile>;

// One reading of several folders: on a busy machine starting Python takes
// longer than a run.
std::vector<FoundTree> ReadTrees(const std::vector<fs::path>& folders) {
  const std::string script =
      "import os, sys, zipfile\n"
      "for index, folder in enumerate(sys.argv[1:]):\n"
      "    os.chdir(folder)\n"
      "    for top, dirs, files in os.walk('lib'):\n"
      "        for name in files:\n"
      "            path = os.path.join(top, name)\n"
      "            if not name.endswith('.cbz'):\n"
      "                print(index, path, 'extra', '-')\n"
      "                continue\n"
      "            try:\n"
      "                with zipfile.ZipFile(path) as z:\n"
      "                    bad = z.testzip()\n"
      "                    names = z.namelist()\n"
      "                    pages = names[:2] == ['001.jpg', '002.jpg'] and len(names) <= 3\n"
      "                    document = z.read('ComicInfo.xml').hex() if 'ComicInfo.xml' in names else '-'\n"
      "                    verdict = 'whole' if bad is None and pages else 'damaged:' + ','.join(names)\n"
      "                    print(index, path, verdict, document)\n"
      "            except Exception as e:\n"
      "                print(index, path, 'unreadable:' + type(e).__name__, '-')\n";
  const std::string out = RunOverFolders(script, folders);
  std::vector<FoundTree> found(folders.size());
  std::istringstream lines(out);
  std::size_t index = 0;
  for (std::string path, verdict, document; lines >> index >> path >> verdict >> document;) {
    found.at(index)[path] = {verdict, document == "-" ? "" : Unhex(document)};
  }
  return found;
}

FoundTree ReadTree(const fs::path& folder) { return ReadTrees({folder}).front(); }

// Every archive of the small library whole, with the document from before
// the run or the new one (`after` says which each has), and no file beside
// them but, where `temporary_files_allowed`, an archive's "{archive}.tmp".
::testing::AssertionResult EveryArchiveWhole(const FoundTree& found, bool temporary_files_allowed,
                                             std::map<std::string, bool>& after) {
  std::set<std::string> archives;
  for (const SmallBook& book : SmallBooks()) {
    archives.insert(book.path);
    const auto file = found.find(book.path);
    if (file == found.end()) return ::testing::AssertionFailure() << book.path << " is gone";
    if (file->second.verdict != "whole")
      return ::testing::AssertionFailure() << book.path << " " << file->second.verdict;
    const std::string& document = file->second.document;
    if (document != DocumentBefore(book) && document != DocumentAfter(book)) {
      return ::testing::AssertionFailure() << book.path << " holds " << document;
    }
    after[book.path] = document == DocumentAfter(book);
  }
  for (const auto& [path, file] : found) {
    if (archives.contains(path)) continue;
    const bool temporary = path.ends_with(".tmp") && archives.contains(path.substr(0, path.size() - 4));
    if (!temporary_files_allowed || !temporary) return ::testing::AssertionFailure() << path << " is left";
  }
  return ::testing::AssertionSuccess();
}

// How many temporary files the traced run has opened so far.
int TemporaryFilesOpened(const fs::path& trace) {
  std::ifstream lines(trace);
  int opened = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" openat ") != std::string::npos && line.ends_with(".cbz.tmp")) ++opened;
  }
  return opened;
}

TEST(EndToEndGroupCommit, SigintDuringABatchRemovesEveryTemporaryFileAndLogsOnlyReplacedArchives) {
  int interrupted = 0;
  // The signal comes once the run has opened this many temporary files.
  for (const int opened : {1, 5, 12, 25}) {
    SCOPED_TRACE("SIGINT after " + std::to_string(opened) + " temporary files");
    TempFolder tmp;
    BuildSmallLibrary(tmp.path());
    const fs::path trace = tmp.path() / "calls.trace";
    std::vector<std::string> env = FaultEnvironment("");
    env.push_back("VELTRANE_FAULT_TRACE=" + trace.string());
    RunningProgram run({VELTRANE_BIN, "--root", "lib", "--title", "new"}, {.cwd = tmp.path(), .env = env});
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (TemporaryFilesOpened(trace) < opened && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(run.pid(), SIGINT);
    const RunResult result = WithTimesMasked(run.Wait());

    std::map<std::string, bool> after;
    ASSERT_TRUE(EveryArchiveWhole(ReadTree(tmp.path()), false, after)) << result.out;
    // A run that ended before the signal came has nothing to show here.
    if (result.status == 0) continue;
    ++interrupted;
    EXPECT_EQ(result.status, 128 + SIGINT) << result.out << result.err;
    for (const SmallBook& book : SmallBooks()) {
      const std::string success = book.has_document
                                      ? "T : ComicInfo.xml 업데이트됨: " + book.path + " (경로: ComicInfo.xml)\n"
                                      : "T : ComicInfo.xml 생성됨: " + book.path + "\n";
      if (result.out.find(success) != std::string::npos) {
        EXPECT_TRUE(after[book.path]) << book.path << " was logged as done but holds its old document";
      }
    }
  }
  EXPECT_GT(interrupted, 0) << "every run ended before its signal";
}

TEST(EndToEndGroupCommit, FailedFlushFailsEveryArchiveOfItsBatch) {
  TempFolder tmp;
  std::vector<ZipToMake> to_make;
  for (const std::string name : {"b1", "b2", "b3", "b4", "b5"}) {
    to_make.push_back(
        {.path = tmp.path() / "lib" / (name + ".cbz"), .entries = PagesAnd({{"ComicInfo.xml", kOldDocument}})});
  }
  MakeZips(to_make);
  std::map<std::string, std::string> before;
  for (const ZipToMake& archive : to_make) before[archive.path.filename().string()] = ReadFile(archive.path);

  const RunResult run = Veltrane(kNewTitle, tmp.path(), FaultEnvironment("fsync:EIO:1"));

  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const std::string lines = run.out + run.err;
  for (const auto& [name, bytes] : before) {
    // The failure line names the archive or its temporary file, and the sync.
    const std::string archive = "lib/" + name;
    std::istringstream all(lines);
    bool failure_shown = false;
    for (std::string line; std::getline(all, line);) {
      failure_shown |= line.find(archive) != std::string::npos && line.find("sync") != std::string::npos;
    }
    EXPECT_TRUE(failure_shown) << archive << " has no failure line:\n" << lines;
    EXPECT_EQ(lines.find("업데이트됨: " + archive), std::string::npos) << lines;
  }
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(tmp.path() / "lib")) files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"b1.cbz", "b2.cbz", "b3.cbz", "b4.cbz", "b5.cbz"}));
  for (const auto& [name, bytes] : before) {
    EXPECT_TRUE(ReadFile(tmp.path() / "lib" / name) == bytes) << name << " changed";
  }
}

}  // namespace
