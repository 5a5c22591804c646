// The command line and the choice of archives, through the real binary.

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Neither entry is a ComicInfo.xml, so a run that opens an archive made from these pages logs
// "comicinfo.xml 없음" for it, which the expected outputs below rely on.
const std::vector<Entry> kPages = {{"001.jpg", "page one"}, {"002.jpg", "page two"}};

// Builds the whole of standard error for a rejected command line, usage first, so the tests can
// compare it for equality. The program name is fixed here, which is why the symlink test puts its
// own text together.
std::string ErrorReport(const std::string& message) {
  return UsageText("veltrane") + "veltrane: error: " + message + "\n";
}

}  // namespace

// Status and both streams are compared in full, so a message on the wrong stream fails too. Usage
// errors end with 2, while help, version and an empty command line end with 0.
TEST(EndToEndCommandLine, HelpVersionAndErrors) {
  TempFolder tmp;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // An option may be shortened while it stays unique: "--vers" fits only --version, but "--ver"
  // also fits --verbose. Version and help win over a bad argument beside them, and the ambiguous
  // "--fi" is reported even though "--co=-5.5" stands before it.
  const Case cases[] = {
      {{"-v"}, 0, "Veltrane 1.0\n", ""},
      {{"--vers", "--bogus"}, 0, "Veltrane 1.0\n", ""},
      {{"stray", "-h"}, 0, HelpText("veltrane"), ""},
      {{"--ver"}, 2, "", ErrorReport("ambiguous option: --ver could match --verbose, --version")},
      {{"--title", "-abc"}, 2, "", ErrorReport("argument --title: expected one argument")},
      {{"--print=1"}, 2, "", ErrorReport("argument --print: ignored explicit argument '1'")},
      {{"--in", "x.cbz", "extra", "words"}, 2, "", ErrorReport("unrecognized arguments: extra words")},
      {{"--count", "5권", "--in", "x.cbz"}, 2, "", ErrorReport("argument --count: invalid int value: '5권'")},
      {{"--count", "abc"}, 2, "", ErrorReport("argument --count: invalid int value: 'abc'")},
      {{"--co=-5.5", "--fi", "--i", "book.cbz"},
       2,
       "",
       ErrorReport("ambiguous option: --fi could match --fix-arc-path, --fix-xml")},
      {{}, 0, "", ""},
  };
  // The folder stays empty: x.cbz and book.cbz do not exist, so these cases also show that
  // argument errors are reported before a path is looked up.
  for (const auto& c : cases) {
    const RunResult run = Veltrane(c.args, tmp.path());
    std::string shown;
    for (const auto& arg : c.args) shown += arg + " ";
    EXPECT_EQ(run.status, c.status) << shown;
    EXPECT_EQ(run.out, c.out) << shown;
    EXPECT_EQ(run.err, c.err) << shown;
  }
}

TEST(EndToEndCommandLine, UsageNamesTheProgramAsInvoked) {
  TempFolder tmp;
  // The link's name differs from the binary's, so the output shows whether the name comes from the
  // invocation or from the link's target.
  fs::create_symlink(VELTRANE_BIN, tmp.path() / "tagger");
  // The link is started by its full path, yet the expected text says just "tagger": the folder
  // part must be dropped.
  const RunResult run = WithTimesMasked(RunProgram({(tmp.path() / "tagger").string(), "--t"}, {.cwd = tmp.path()}));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, UsageText("tagger") + "tagger: error: ambiguous option: --t could match --title, --tags\n");
}

TEST(EndToEndSelection, InComesBeforeRoot) {
  TempFolder tmp;
  MakeZip(tmp.path() / "a.cbz", kPages);
  MakeZip(tmp.path() / "lib/b.cbz", kPages);
  struct Case {
    std::vector<std::string> args;
    std::string out;
    // Defaults for a successful run, so only the failing cases spell out a status and an error.
    int status = 0;
    std::string err = "";
  };
  // A blank value counts as not given: " \t" for --in lets --root run, and two blanks do nothing
  // with status 0. A folder given to --in is taken as a single target and not walked, so lib/b.cbz
  // is missing from that output.
  const Case cases[] = {
      {{"--in", "a.cbz", "--root", "lib"}, "T : 대상 파일: a.cbz\nT : comicinfo.xml 없음: a.cbz\n"},
      // An --in path with nothing there never widens the run to --root.
      {{"--in", "gone.cbz", "--root", "lib"},
       "",
       1,
       "veltrane: error: gone.cbz: no such file or folder (--in); nothing under --root is processed either\n"},
      {{"--in", " \t", "--root", "lib/"},
       "T : 입력 폴더: lib/\nT : 파일 발견: lib/b.cbz\nT : comicinfo.xml 없음: lib/b.cbz\n"},
      {{"--root", " ", "--in", ""}, ""},
      {{"--in", "lib"}, "T : 대상 파일: lib\nT : comicinfo.xml 없음: lib\n"},
      {{"--tags", "", "--verb"}, "T : 환영합니다! ComicInfo.XML 생성기를 시작합니다.\n"},
      // A named path with nothing there is reported; standard output stays
      // as it was.
      {{"--verbose", "--tags", "x, y", "--in", "none"},
       "T : 환영합니다! ComicInfo.XML 생성기를 시작합니다.\nT : 입력된 태그: x, y\n",
       1,
       "veltrane: error: none: no such file or folder\n"},
      {{"--root", "a.cbz"}, "T : 입력 폴더: a.cbz\n", 1, "veltrane: error: a.cbz: not a folder\n"},
      {{"--in", "gone.cbz", "--root", "a.cbz"},
       "",
       1,
       "veltrane: error: gone.cbz: no such file or folder (--in); nothing under --root is processed either\n"},
  };
  // The cases can share one folder because none gives a value to write to an archive that exists.
  for (const auto& c : cases) {
    const RunResult run = Veltrane(c.args, tmp.path());
    std::string shown;
    // Brackets keep empty and blank arguments visible in a failure message.
    for (const auto& arg : c.args) shown += "[" + arg + "] ";
    EXPECT_EQ(run.status, c.status) << shown << run.err;
    EXPECT_EQ(run.out, c.out) << shown;
    EXPECT_EQ(run.err, c.err) << shown;
  }
}

// Each way of naming a path that is not there: a typo, a stray blank, a "~"
// that the shell never expanded. Nothing is logged and nothing is touched.
TEST(EndToEndSelection, MissingPathsAreReported) {
  TempFolder tmp;
  const fs::path archive = tmp.path() / "lib/바람의 검객 01권.cbz";
  MakeZip(archive, kPages);
  // Every case but the last passes --title, so a path wrongly resolved to this archive would
  // change its bytes.
  const std::string before = ReadFile(archive);
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  // The second case is the real path with one leading space, which must not be trimmed away. With
  // both --in and --root missing, only the --in path is named, without the remark about --root
  // that appears when the root exists.
  const Case cases[] = {
      {{"--in", "lib/바람의 검객 1권.cbz", "--title", "T"}, "lib/바람의 검객 1권.cbz"},
      {{"--in", " lib/바람의 검객 01권.cbz", "--title", "T"}, " lib/바람의 검객 01권.cbz"},
      {{"--root", "~/lib", "--title", "T"}, "~/lib"},
      {{"--in", "gone.cbz", "--root", "gone", "--title", "T"}, "gone.cbz"},
      {{"--in", "", "--root", "gone/", "--title", "T"}, "gone/"},
      {{"--in", "lib/nothing/x.cbz", "--root", " "}, "lib/nothing/x.cbz"},
  };
  for (const auto& c : cases) {
    const RunResult run = Veltrane(c.args, tmp.path());
    std::string shown;
    for (const auto& arg : c.args) shown += "[" + arg + "] ";
    EXPECT_EQ(run.status, 1) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(run.err, "veltrane: error: " + c.named + ": no such file or folder\n") << shown;
  }
  EXPECT_EQ(ReadFile(archive), before);
}

// A misspelt --in beside the library it lies in: the run ends with the line
// that names it, and no archive of the library is touched.
TEST(EndToEndSelection, AMistypedInBesideRootProcessesNothing) {
  TempFolder tmp;
  const std::vector<fs::path> library = {tmp.path() / "lib/원피스/원피스 01권.cbz",
                                         tmp.path() / "lib/원피스/원피스 02권.cbz",
                                         tmp.path() / "lib/나루토/나루토 01권.cbz"};
  MakeZip(library[0], kPages);
  // This archive already holds a document, so the library would reveal an update as well as a
  // creation.
  MakeZip(library[1], {{"ComicInfo.xml", "<ComicInfo><Title>old</Title></ComicInfo>"}, {"001.jpg", "page"}});
  MakeZip(library[2], kPages);
  std::vector<std::string> before;
  for (const fs::path& archive : library) before.push_back(ReadFile(archive));
  // The title would be written to all three archives if the run fell back to --root.
  const RunResult run =
      Veltrane({"--root", "lib", "--in", "lib/원피스/원피스 1권.cbz", "--title", "원피스 1권"}, tmp.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "veltrane: error: lib/원피스/원피스 1권.cbz: no such file or folder (--in); nothing under --root is "
            "processed either\n");
  for (std::size_t i = 0; i < library.size(); ++i) EXPECT_EQ(ReadFile(library[i]), before[i]) << library[i];
}

TEST(EndToEndSelection, FolderArchivesBeforeSubfoldersBrokenLinksSkipped) {
  TempFolder tmp;
  MakeZip(tmp.path() / "lib/z.cbz", kPages);
  MakeZip(tmp.path() / "lib/a/a.CBZ", kPages);
  MakeZip(tmp.path() / "lib/.hidden/h.cbz", kPages);
  // Not a zip, so opening it would show up as a failure; its leading dot must keep it out,
  // although the hidden folder above is entered.
  WriteFile(tmp.path() / "lib/.skipped.cbz", "not even a zip");
  WriteFile(tmp.path() / "lib/notes.txt", "not an archive");
  fs::create_symlink("nowhere.cbz", tmp.path() / "lib/broken.cbz");
  // Following this link would list a.CBZ a second time, as lib/linked/a.CBZ.
  fs::create_symlink("a", tmp.path() / "lib/linked");
  const RunResult run = Veltrane({"--root", "lib"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // z.cbz is the only archive of lib itself; the two subfolders follow in
  // the file system's order.
  const std::string z = "T : 파일 발견: lib/z.cbz\nT : comicinfo.xml 없음: lib/z.cbz\n";
  const std::string a = "T : 파일 발견: lib/a/a.CBZ\nT : comicinfo.xml 없음: lib/a/a.CBZ\n";
  const std::string h = "T : 파일 발견: lib/.hidden/h.cbz\nT : comicinfo.xml 없음: lib/.hidden/h.cbz\n";
  const std::string head = "T : 입력 폴더: lib\n" + z;
  // Comparing the whole output also proves that the hidden file, the text file and both links
  // leave no line.
  EXPECT_TRUE(run.out == head + a + h || run.out == head + h + a) << run.out;
}
