// A run killed right before any one of its system calls (SIGKILL, through
// the fault seam), as kill -9 or a power cut would stop it, for every call
// of a small library run in turn: every archive is whole and holds either
// what it held or what the run writes, nothing but an archive's temporary
// file is left beside it, and the next run removes that file and finishes
// the job. Run as root, the library belongs to another user, as on a shared
// disk where a root job tags other users' folders: the temporary files then
// take that user's ownership before their rename.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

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

const std::string kOldDocument = "<ComicInfo><Title>old</Title></ComicInfo>";
const std::string kUpdated = kDeclaration + "<ComicInfo><Title>new</Title></ComicInfo>";
const std::string kCreated = Created("<Title>new</Title><Manga>Yes</Manga><Count>-1</Count>");
constexpr fs::perms kArchiveMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;

struct SweptBook {
  std::string path;                // under the library's folder
  std::vector<Entry> entries;      // as built
  std::vector<std::string> pages;  // the page names once the run is done
  bool has_document = false;
};

struct Sweep {
  std::vector<SweptBook> books;
  std::vector<std::string> options;  // after "--root lib"
};

// Six archives in two folders, half with a document: one group commit.
Sweep TaggingSweep() {
  Sweep sweep{.books = {}, .options = {"--title", "new"}};
  for (const std::string folder : {"lib", "lib/sub"}) {
    for (int i = 1; i <= 3; ++i) {
      const bool has_document = i != 2;
      sweep.books.push_back({folder + "/" + std::to_string(i) + ".cbz",
                             has_document ? PagesAnd({{"ComicInfo.xml", kOldDocument}}) : kPages,
                             {"001.jpg", "002.jpg"},
                             has_document});
    }
  }
  return sweep;
}

// Two archives whose pages lie in a folder: each is flattened (a rewrite
// of its own), then tagged.
Sweep FlatteningSweep() {
  const std::vector<Entry> pages = {{"c/001.jpg", "page one", kDeflated}, {"c/002.jpg", "page two"}};
  std::vector<Entry> with_document = pages;
  with_document.push_back({"ComicInfo.xml", kOldDocument});
  return {.books = {{"lib/1.cbz", with_document, {"001.jpg", "002.jpg"}, true},
                    {"lib/2.cbz", pages, {"001.jpg", "002.jpg"}, false}},
          .options = {"--fix-arc-path", "--title", "new"}};
}

std::vector<std::string> PageNames(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& entry : entries) {
    if (entry.name != "ComicInfo.xml") names.push_back(entry.name);
  }
  return names;
}

// What Python's zipfile finds in a file under lib: whether it reads whole,
// its page names, its document (empty when none), its mode and owner.
struct FoundFile {
  std::string verdict;
  std::vector<std::string> pages;
  std::string document;
  unsigned mode = 0;
  uid_t owner = 0;
};
using FoundTree = std::map<std::string, FoundFile>;

// One Python run reads every folder: on a busy machine starting Python
// takes longer than a run of the tool.
std::vector<FoundTree> ReadTrees(const std::vector<fs::path>& folders) {
  const std::string script =
      "import os, sys, zipfile\n"
      "for index, folder in enumerate(sys.argv[1:]):\n"
      "    os.chdir(folder)\n"
      "    for top, dirs, files in os.walk('lib'):\n"
      "        for name in files:\n"
      "            path = os.path.join(top, name)\n"
      "            status = os.lstat(path)\n"
      "            verdict, pages, document = 'whole', [], '-'\n"
      "            try:\n"
      "                with zipfile.ZipFile(path) as z:\n"
      "                    if z.testzip() is not None:\n"
      "                        verdict = 'damaged'\n"
      "                    pages = [n for n in z.namelist() if n != 'ComicInfo.xml']\n"
      "                    if 'ComicInfo.xml' in z.namelist():\n"
      "                        document = z.read('ComicInfo.xml').hex() or '-'\n"
      "            except Exception as e:\n"
      "                verdict = 'unreadable:' + type(e).__name__\n"
      "            print(index, path, verdict, '|'.join(pages) or '-', document,\n"
      "                  status.st_mode & 0o7777, status.st_uid)\n";
  std::vector<std::string> arguments;
  for (const fs::path& folder : folders) arguments.push_back(folder.string());
  const RunResult run = RunPython(script, arguments);
  if (run.status != 0) throw std::runtime_error("python3 could not read the libraries: " + run.err);
  std::vector<FoundTree> found(folders.size());
  std::istringstream lines(run.out);
  std::size_t index = 0;
  std::string path, verdict, pages, document;
  unsigned mode = 0;
  uid_t owner = 0;
  while (lines >> index >> path >> verdict >> pages >> document >> mode >> owner) {
    FoundFile& file = found.at(index)[path];
    file = {verdict, {}, document == "-" ? "" : Unhex(document), mode, owner};
    std::istringstream names(pages == "-" ? "" : pages);
    for (std::string name; std::getline(names, name, '|');) file.pages.push_back(name);
  }
  return found;
}

// Where a library is built once, to be copied for every kill point.
class SweptLibrary {
 public:
  explicit SweptLibrary(const Sweep& sweep) : sweep_(sweep) {
    std::vector<ZipToMake> to_make;
    for (const SweptBook& book : sweep.books)
      to_make.push_back({.path = pristine_ / book.path, .entries = book.entries});
    MakeZips(to_make);
    for (const auto& entry : fs::recursive_directory_iterator(pristine_ / "lib")) {
      if (entry.is_regular_file()) fs::permissions(entry.path(), kArchiveMode);
    }
  }

  // A copy in `folder`, given to the other user when the test runs as root.
  void CopyTo(const fs::path& folder) const {
    fs::create_directories(folder);
    fs::copy(pristine_ / "lib", folder / "lib", fs::copy_options::recursive);
    if (::geteuid() != 0) return;
    if (::lchown((folder / "lib").c_str(), kOtherUser, kOtherUser) != 0) throw std::runtime_error("lchown");
    for (const auto& entry : fs::recursive_directory_iterator(folder / "lib")) {
      if (::lchown(entry.path().c_str(), kOtherUser, kOtherUser) != 0) throw std::runtime_error("lchown");
    }
  }

  std::vector<std::string> Arguments() const {
    std::vector<std::string> args = {"--root", "lib"};
    args.insert(args.end(), sweep_.options.begin(), sweep_.options.end());
    return args;
  }

 private:
  Sweep sweep_;
  TempFolder pristine_;
};

uid_t LibraryOwner() { return ::geteuid() == 0 ? kOtherUser : ::geteuid(); }

// The calls of a whole run, as the fault seam counts them.
int CallsOfARun(const SweptLibrary& library) {
  TempFolder tmp;
  library.CopyTo(tmp.path());
  const fs::path trace = tmp / "calls.trace";
  std::vector<std::string> env = FaultEnvironment("");
  env.push_back("VELTRANE_FAULT_TRACE=" + trace.string());
  const RunResult run = Veltrane(library.Arguments(), tmp.path(), env);
  if (run.status != 0) throw std::runtime_error("the whole run failed: " + run.out + run.err);
  std::ifstream lines(trace);
  int calls = 0;
  for (std::string line; std::getline(lines, line);) ++calls;
  return calls;
}

struct Verdict {
  ::testing::AssertionResult whole = ::testing::AssertionSuccess();
  bool some_done = false;
  bool some_not_done = false;
  bool temporary_with_archive_attributes = false;
};

// Every archive whole, with what it held or what the run writes (after a
// flattening, its new names with the old document), owned and permitted as
// before; beside them nothing, or where `temporary_files_allowed` an
// archive's "{archive}.tmp".
Verdict Judge(const Sweep& sweep, const FoundTree& found, bool temporary_files_allowed) {
  Verdict verdict;
  std::set<std::string> archives;
  const auto fail = [&](const std::string& why) {
    verdict.whole = ::testing::AssertionFailure() << why;
    return verdict;
  };
  for (const SweptBook& book : sweep.books) {
    archives.insert(book.path);
    const auto file = found.find(book.path);
    if (file == found.end()) return fail(book.path + " is gone");
    const FoundFile& is = file->second;
    if (is.verdict != "whole") return fail(book.path + " " + is.verdict);
    if (is.owner != LibraryOwner() || is.mode != static_cast<unsigned>(kArchiveMode)) {
      return fail(book.path + " has owner " + std::to_string(is.owner) + " and mode " + std::to_string(is.mode));
    }
    const std::string before = book.has_document ? kOldDocument : "";
    const std::string after = book.has_document ? kUpdated : kCreated;
    const bool pages_before = is.pages == PageNames(book.entries);
    const bool pages_after = is.pages == book.pages;
    if (is.document == after && pages_after) {
      verdict.some_done = true;
    } else if (is.document == before && (pages_before || pages_after)) {
      verdict.some_not_done = true;
    } else {
      return fail(book.path + " holds " + is.document);
    }
  }
  for (const auto& [path, file] : found) {
    if (archives.contains(path)) continue;
    const bool temporary = path.ends_with(".tmp") && archives.contains(path.substr(0, path.size() - 4));
    if (!temporary_files_allowed || !temporary) return fail(path + " is left");
    verdict.temporary_with_archive_attributes |=
        file.owner == LibraryOwner() && file.mode == static_cast<unsigned>(kArchiveMode);
  }
  return verdict;
}

void SweepKills(const Sweep& sweep) {
  const SweptLibrary library(sweep);
  const int calls = CallsOfARun(library);
  TempFolder points;
  std::vector<fs::path> read;
  for (int call = 1; call <= calls; ++call) {
    const fs::path folder = points / std::to_string(call);
    library.CopyTo(folder);
    const RunResult killed =
        Veltrane(library.Arguments(), folder, FaultEnvironment("*:SIGKILL:" + std::to_string(call)));
    if (killed.status != -SIGKILL) {
      // Threads may take the last calls in another order: a run that came
      // to its end is a whole run.
      EXPECT_EQ(killed.status, 0) << "kill before call " << call << "\n" << killed.out << killed.err;
    }
    // Kept as the kill left it, owners and modes included, for reading at the end.
    fs::create_directories(folder / "killed");
    ASSERT_EQ(RunProgram({"cp", "-a", "lib", "killed/lib"}, {.cwd = folder}).status, 0);
    read.insert(read.end(), {folder / "killed", folder});

    const RunResult again = Veltrane(library.Arguments(), folder);
    EXPECT_EQ(again.status, 0) << "kill before call " << call << "\n" << again.out << again.err;
  }

  const std::vector<FoundTree> found = ReadTrees(read);
  int stopped_midway = 0;
  int temporary_files_taken_over = 0;
  for (int call = 1; call <= calls; ++call) {
    SCOPED_TRACE("kill before call " + std::to_string(call) + " of " + std::to_string(calls));
    const auto at = static_cast<std::size_t>(2 * (call - 1));
    const Verdict killed = Judge(sweep, found[at], true);
    EXPECT_TRUE(killed.whole) << "after the kill";
    stopped_midway += killed.some_done && killed.some_not_done ? 1 : 0;
    temporary_files_taken_over += killed.temporary_with_archive_attributes ? 1 : 0;
    const Verdict next = Judge(sweep, found[at + 1], false);
    EXPECT_TRUE(next.whole) << "after the next run";
    EXPECT_FALSE(next.some_not_done) << "the next run did not finish the job";
  }
  EXPECT_GT(stopped_midway, 0) << "no kill fell between two archives";
  EXPECT_GT(temporary_files_taken_over, 0) << "no kill fell after a temporary file took its archive's attributes";
}

TEST(EndToEndKillSweep, KilledBeforeAnyCallOfAGroupCommitTheNextRunFinishes) { SweepKills(TaggingSweep()); }

TEST(EndToEndKillSweep, KilledBeforeAnyCallOfAFlatteningTheNextRunFinishes) { SweepKills(FlatteningSweep()); }

}  // namespace
