// --dry-run and --json through the real binary: a dry run leaves every byte
// and time of a library as it was, and what it reports is what the real
// run then does.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/faults.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\n";
const std::string kWritten = kDeclaration + "<ComicInfo><Title>New</Title></ComicInfo>";

// Everything of a tree that a write, a rename or a temporary file would
// change: every name (folders included), and for each its kind and mode,
// inode, size, modification and change times, and a file's bytes.
std::string Snapshot(const fs::path& root) {
  std::map<std::string, std::string> items;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat status {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &status), 0) << entry.path();
    std::ostringstream item;
    item << status.st_mode << ' ' << status.st_ino << ' ' << status.st_size << ' ' << status.st_mtim.tv_sec << '.'
         << status.st_mtim.tv_nsec << ' ' << status.st_ctim.tv_sec << '.' << status.st_ctim.tv_nsec;
    if (S_ISREG(status.st_mode)) item << ' ' << Hex(ReadFile(entry.path()));
    items[fs::relative(entry.path(), root).string()] = item.str();
  }
  struct stat top {};
  ::lstat(root.c_str(), &top);
  std::string text = "top " + std::to_string(top.st_mtim.tv_nsec) + " " + std::to_string(top.st_ctim.tv_nsec) + "\n";
  for (const auto& [name, item] : items) text += name + " " + item + "\n";
  return text;
}

// Every line of a --json run's standard output read by Python's json module:
// each object with its keys sorted and without "dry_run" (which is the only
// key a dry run and the real run must not share), one a line; "not json: ..."
// for a line that does not parse.
const char* const kCanonicalJson = R"(
import json, sys
for line in sys.argv[1].splitlines():
    try:
        value = json.loads(line)
    except ValueError:
        print("not json: " + line)
        continue
    print("dry_run=%s" % value.pop("dry_run", "missing"))
    print(json.dumps(value, sort_keys=True, ensure_ascii=False))
)";

std::string CanonicalJson(const std::string& out) {
  const RunResult run = RunPython(kCanonicalJson, {out});
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// "{path} {result} {step actions}" for every archive object, and the summary's
// counts, as Python reads them.
const char* const kResults = R"(
import json, sys
for line in sys.argv[1].splitlines():
    value = json.loads(line)
    if value["type"] == "archive":
        actions = "+".join(step["action"] for step in value["steps"])
        kind = value["failure"]["kind"] if "failure" in value else "-"
        print(value["path"], value["result"], actions or "-", kind)
    else:
        print("summary", *(value[key] for key in ("archives", "updated", "created", "unchanged", "failed",
                                                    "exit_status")))
)";

std::vector<std::string> Results(const std::string& out) {
  const RunResult run = RunPython(kResults, {out});
  EXPECT_EQ(run.status, 0) << run.err << out;
  std::vector<std::string> lines;
  std::istringstream text(run.out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // Archives come in the listing's order, which is the file system's.
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string StoredDocument(const fs::path& archive) {
  for (const auto& entry : ReadZip(archive)) {
    if (entry.name == "ComicInfo.xml") return entry.content;
  }
  return "<none>";
}

// A library with an archive of each outcome: one to update, one already as
// it would be written, one to flatten and create a document in, one whose
// bare "&" --fix-xml repairs, one that is no zip, one read-only, and one
// whose temporary name is taken by a file that is no leftover; and two to
// flatten whose later stages must see the flattened names: the document
// found in a folder, and two documents whose names the flattening keeps
// apart, so that neither is found and a new one is created.
void MakeLibrary(const fs::path& lib) {
  MakeZips(
      {{lib / "1-update.cbz", {{"ComicInfo.xml", "<ComicInfo><Title>Old</Title><Count>3</Count></ComicInfo>"}}},
       {lib / "2-same.cbz", {{"ComicInfo.xml", kWritten}, {"01.jpg", "page"}}},
       {lib / "sub/3-create.cbz", {{"d/", ""}, {"d/01.jpg", "page", kDeflated}}},
       {lib / "4-repair.cbz", {{"ComicInfo.xml", "<ComicInfo><Series>A & B</Series></ComicInfo>"}}},
       {lib / "6-readonly.cbz", {{"01.jpg", "page"}}},
       {lib / "7-taken.cbz", {{"01.jpg", "page"}}},
       {lib / "8-nested.cbz", {{"x/ComicInfo.xml", "<ComicInfo><Title>Old</Title></ComicInfo>"}, {"x/01.jpg", "p"}}},
       {lib / "9-clash.cbz", {{"a/ComicInfo.xml", "<ComicInfo/>"}, {"b/ComicInfo.xml", "<ComicInfo/>"}}}});
  WriteFile(lib / "5-bad.cbz", "not a zip archive");
  fs::permissions(lib / "6-readonly.cbz", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  WriteFile(lib / "7-taken.cbz.tmp", "someone's notes");
}

}  // namespace

TEST(EndToEndDryRun, ChangesNothingAndReportsWhatTheRealRunDoes) {
  TempFolder folder;
  const fs::path lib = folder.path() / "lib";
  MakeLibrary(lib);
  const std::vector<std::string> options = {"--root", "lib", "--title", "New", "--fix-xml", "--fix-arc-path", "--json"};
  const std::string before = Snapshot(folder.path());

  std::vector<std::string> dry_args = options;
  dry_args.push_back("--dry-run");
  const RunResult dry = Veltrane(dry_args, folder.path());
  EXPECT_EQ(Snapshot(folder.path()), before);

  const RunResult real = Veltrane(options, folder.path());
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(real.status, dry.status);
  // The same archives, results, steps, element changes and failures; only
  // "dry_run" differs.
  const std::string dry_objects = CanonicalJson(dry.out);
  const std::string real_objects = CanonicalJson(real.out);
  EXPECT_EQ(dry_objects.find("not json"), std::string::npos) << dry.out;
  std::string expected_real = dry_objects;
  for (std::size_t at; (at = expected_real.find("dry_run=True")) != std::string::npos;) {
    expected_real.replace(at, 12, "dry_run=False");
  }
  EXPECT_EQ(real_objects, expected_real);
  EXPECT_EQ(Results(dry.out), (std::vector<std::string>{
                                  "lib/1-update.cbz updated update -",
                                  "lib/2-same.cbz unchanged - -",
                                  "lib/4-repair.cbz updated update -",
                                  "lib/5-bad.cbz failed - zip_unreadable",
                                  "lib/6-readonly.cbz failed - archive_unsafe",
                                  "lib/7-taken.cbz failed - archive_unsafe",
                                  "lib/8-nested.cbz updated flatten+update -",
                                  // Flattened, one of its documents keeps the document's name.
                                  "lib/9-clash.cbz updated flatten+update -",
                                  "lib/sub/3-create.cbz created flatten+create -",
                                  "summary 9 4 1 1 3 1",
                              }));
  // Standard error keeps its lines, the same in both runs; the refusals,
  // logged on standard output without --json, are in the objects.
  EXPECT_EQ(dry.err, real.err);
  EXPECT_NE(dry_objects.find("lib/6-readonly.cbz: is read-only"), std::string::npos) << dry_objects;
  EXPECT_NE(dry_objects.find("lib/7-taken.cbz.tmp: exists and is not a leftover"), std::string::npos) << dry_objects;

  // What was reported is what was written.
  EXPECT_EQ(StoredDocument(lib / "1-update.cbz"),
            kDeclaration + "<ComicInfo><Title>New</Title><Count>3</Count></ComicInfo>");
  EXPECT_EQ(StoredDocument(lib / "4-repair.cbz"),
            kDeclaration + "<ComicInfo><Series>A &amp; B</Series><Title>New</Title></ComicInfo>");
  EXPECT_EQ(Names(ReadZip(lib / "sub/3-create.cbz")), (std::vector<std::string>{"01.jpg", "ComicInfo.xml"}));
  EXPECT_EQ(ReadFile(lib / "7-taken.cbz.tmp"), "someone's notes");
  for (const char* archive : {"1-update.cbz", "4-repair.cbz", "sub/3-create.cbz", "8-nested.cbz", "9-clash.cbz"}) {
    EXPECT_EQ(IndependentReaderComplaints((lib / archive).string()), std::vector<std::string>{}) << archive;
  }
}

TEST(EndToEndDryRun, ElementChangesInTheObjects) {
  TempFolder folder;
  MakeLibrary(folder.path() / "lib");
  const RunResult dry = Veltrane(
      {"--in", "lib/4-repair.cbz", "--title", "New", "--series", "s/ & / and /", "--fix-xml", "--json", "--dry-run"},
      folder.path());
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(CanonicalJson(dry.out),
            "dry_run=True\n"
            R"({"ampersands_escaped": 1, "path": "lib/4-repair.cbz", "result": "updated", "steps": [{"action": )"
            R"("update", "changes": [{"after": "A and B", "before": "A & B", "element": "Series"}, {"after": "New", )"
            R"("before": null, "element": "Title"}], "entry": "ComicInfo.xml"}], "type": "archive"})"
            "\n"
            "dry_run=True\n"
            R"({"archives": 1, "created": 0, "exit_status": 0, "failed": 0, "type": "summary", "unchanged": 0, )"
            R"("unmatched": {"--series": 0}, "updated": 1})"
            "\n");
}

TEST(EndToEndDryRun, LinesTellWhatWouldChange) {
  struct Case {
    const char* label;
    std::vector<Entry> entries;
    std::vector<std::string> options;
    std::vector<std::string> lines;  // after "대상 파일"
  };
  const std::string kGallery = R"({"galleryBlock":{"title":"G","artists":["A"]},"galleryInfo":{"files":[]}})";
  const std::string summary = "T : [미리보기] 아카이브 1개: 업데이트 예정 ";
  const Case cases[] = {
      {"update",
       {{"ComicInfo.xml", "<ComicInfo><Title>Old</Title><Count>3</Count></ComicInfo>"}},
       {"--title", "New", "--series", "S"},
       {"T : comicinfo.xml 발견됨: a.cbz (경로: ComicInfo.xml)",
        "T : [미리보기] ComicInfo.xml 업데이트 예정: a.cbz (경로: ComicInfo.xml)",
        "T : [미리보기]   Title: \"Old\" → \"New\"", "T : [미리보기]   Series 추가: \"S\"",
        summary + "1개, 생성 예정 0개, 변경 없음 0개, 실패 0개 (아무것도 쓰지 않았습니다)"}},
      {"flattening and creation",
       {{"d/", ""}, {"d/01.jpg", "page"}, {"__MACOSX/d/._01.jpg", "junk"}},
       {"--series", "S", "--fix-arc-path"},
       {"T : comicinfo.xml 없음: a.cbz", "T : [미리보기] 아카이브 폴더 구조 제거 예정: a.cbz",
        "T : [미리보기]   제외: d/", "T : [미리보기]   이름 변경: d/01.jpg → 01.jpg",
        "T : [미리보기]   제외: __MACOSX/d/._01.jpg", "T : [미리보기] ComicInfo.xml 생성 예정: a.cbz",
        "T : [미리보기]   Series 추가: \"S\"", "T : [미리보기]   Manga 추가: \"Yes\"",
        "T : [미리보기]   Count 추가: \"-1\"",
        summary + "0개, 생성 예정 1개, 변경 없음 0개, 실패 0개 (아무것도 쓰지 않았습니다)"}},
      {"repair alone",
       {{"ComicInfo.xml", "<ComicInfo><Title>A & B</Title></ComicInfo>"}},
       {"--fix-xml"},
       {"T : comicinfo.xml 발견됨: a.cbz (경로: ComicInfo.xml)", "T : Parse error: *",
        "T : Fixed 1 unescaped & character(s).", "T : XML is now well-formed.",
        "T : [미리보기] ComicInfo.xml 특수문자 수정 예정: a.cbz", "T : [미리보기]   이스케이프할 & 문자: 1개",
        summary + "1개, 생성 예정 0개, 변경 없음 0개, 실패 0개 (아무것도 쓰지 않았습니다)"}},
      // The stored document replaces one whose Count it does not hold.
      {"metadata mode",
       {{".metadata", kGallery}, {"ComicInfo.xml", "<ComicInfo><Title>G</Title><Count>3</Count></ComicInfo>"}},
       {"--metadata"},
       {"T : .metadata 처리 중: a.cbz", "T : [미리보기] ComicInfo.xml이 CBZ에 추가될 예정: a.cbz",
        kDeclaration.substr(0, kDeclaration.size() - 1),
        "<ComicInfo><Title>G</Title><Writer>A</Writer><Manga>Yes</Manga></ComicInfo>",
        "T : [미리보기]   Writer 추가: \"A\"", "T : [미리보기]   Manga 추가: \"Yes\"",
        "T : [미리보기]   Count 삭제: \"3\"",
        summary + "1개, 생성 예정 0개, 변경 없음 0개, 실패 0개 (아무것도 쓰지 않았습니다)"}},
      // The printed document is not shown a second time.
      {"metadata mode, printed",
       {{".metadata", kGallery}},
       {"--metadata", "--print"},
       {"T : .metadata 처리 중: a.cbz", kDeclaration.substr(0, kDeclaration.size() - 1),
        "<ComicInfo><Title>G</Title><Writer>A</Writer><Manga>Yes</Manga></ComicInfo>",
        "T : [미리보기] ComicInfo.xml이 CBZ에 추가될 예정: a.cbz", "T : [미리보기]   Title 추가: \"G\"",
        "T : [미리보기]   Writer 추가: \"A\"", "T : [미리보기]   Manga 추가: \"Yes\"",
        summary + "0개, 생성 예정 1개, 변경 없음 0개, 실패 0개 (아무것도 쓰지 않았습니다)"}},
      {"nothing to change",
       {{"ComicInfo.xml", kWritten}},
       {"--title", "New"},
       {"T : comicinfo.xml 발견됨: a.cbz (경로: ComicInfo.xml)",
        summary + "0개, 생성 예정 0개, 변경 없음 1개, 실패 0개 (아무것도 쓰지 않았습니다)"}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    MakeZip(folder.path() / "a.cbz", c.entries);
    const std::string before = Snapshot(folder.path());
    std::vector<std::string> args = {"--in", "a.cbz", "--dry-run"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Veltrane(args, folder.path());
    EXPECT_EQ(run.status, 0) << c.label << run.err;
    std::vector<std::string> lines = {"T : 대상 파일: a.cbz"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    EXPECT_TRUE(LinesMatch(run.out, lines)) << c.label;
    EXPECT_EQ(Snapshot(folder.path()), before) << c.label;
  }
}

TEST(EndToEndDryRun, SummaryCountsArchivesWherePatternsMatchedNothing) {
  TempFolder folder;
  MakeZips({{folder.path() / "lib/01-One.cbz", {{"01.jpg", "page"}}},
            {folder.path() / "lib/Two.cbz", {{"01.jpg", "page"}}},
            {folder.path() / "lib/Three.cbz", {{"01.jpg", "page"}}}});
  const std::vector<std::string> args = {
      "--root", "lib", "--dry-run", "--number", R"(<filename>:s/^(\d+)-.*/\1/)", "--title", R"(<filename>:s/-/ /)"};
  const RunResult run = Veltrane(args, folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> messages = LogMessages(run.out);
  const std::vector<std::string> tail(messages.end() - 3, messages.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "[미리보기] 아카이브 3개: 업데이트 예정 0개, 생성 예정 3개, 변경 없음 0개, 실패 0개 (아무것도 "
                      "쓰지 않았습니다)",
                      "[미리보기] --number 패턴이 일치하지 않은 아카이브: 2개",
                      "[미리보기] --title 패턴이 일치하지 않은 아카이브: 2개",
                  }));
  std::vector<std::string> json_args = args;
  json_args.push_back("--json");
  const RunResult json = Veltrane(json_args, folder.path());
  const std::string objects = CanonicalJson(json.out);
  EXPECT_NE(objects.find(R"("path": "lib/Two.cbz", "result": "created", )"), std::string::npos) << objects;
  EXPECT_NE(objects.find(R"("unmatched": ["--number", "--title"])"), std::string::npos) << objects;
  EXPECT_NE(objects.find(R"("unmatched": {"--number": 2, "--title": 2})"), std::string::npos) << objects;
}

TEST(EndToEndJson, ObjectsInsteadOfLogLinesWithThePrintedDocument) {
  TempFolder folder;
  MakeZip(folder.path() / "a.cbz", {{"ComicInfo.xml", "<ComicInfo><Title>Old</Title></ComicInfo>"}});
  const RunResult printed = Veltrane({"--in", "a.cbz", "--title", "New", "--print"}, folder.path());
  const RunResult json = Veltrane({"--in", "a.cbz", "--title", "New", "--print", "--json", "--verbose"}, folder.path());
  EXPECT_EQ(json.status, printed.status);
  EXPECT_EQ(json.err, "");
  // The printed document, which the plain run shows after its two log lines.
  const std::string document = printed.out.substr(printed.out.find(kDeclaration), std::string::npos);
  EXPECT_EQ(document, kWritten + "\n");
  const RunResult fields = RunPython(R"(
import json, sys
objects = [json.loads(line) for line in sys.argv[1].splitlines()]
print(len(objects), objects[0]["result"], objects[0]["dry_run"], objects[1]["type"])
sys.stdout.write(objects[0]["document"])
)",
                                     {json.out});
  EXPECT_EQ(fields.out, "2 unchanged False summary\n" + kWritten) << json.out;
  EXPECT_EQ(StoredDocument(folder.path() / "a.cbz"), "<ComicInfo><Title>Old</Title></ComicInfo>");
}

TEST(EndToEndJson, FailureKindAndStandardErrorKept) {
  TempFolder folder;
  WriteFile(folder.path() / "bad.cbz", "not a zip archive");
  const RunResult plain = Veltrane({"--in", "bad.cbz", "--title", "T"}, folder.path());
  const RunResult json = Veltrane({"--in", "bad.cbz", "--title", "T", "--json"}, folder.path());
  EXPECT_EQ(json.status, plain.status);
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, plain.err);
  EXPECT_EQ(Results(json.out), (std::vector<std::string>{"bad.cbz failed - zip_unreadable", "summary 1 0 0 0 1 1"}));
}

namespace {

void WriteLeftover(const fs::path& path) {
  WriteFile(path, std::string("PK\x03\x04", 4) + "an interrupted run's partial archive");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace

// The temporary name is looked at as the rewrite looks at it, without
// removing what is there: a leftover the rewrite would remove is no failure,
// and a lock that cannot be taken on it fails the dry run as it fails the
// real run.
TEST(EndToEndDryRun, LeftoverIsJudgedAndKept) {
  struct Case {
    std::string faults;
    std::string result;
  };
  const Case cases[] = {
      {"", "book.cbz created create -"},
      {"flock:ENOLCK:1:book.cbz.tmp", "book.cbz failed - archive_unsafe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    TempFolder folder;
    MakeZip(folder.path() / "book.cbz", {{"001.jpg", "page"}});
    WriteLeftover(folder.path() / "book.cbz.tmp");
    const std::string before = Snapshot(folder.path());
    const std::vector<std::string> env = c.faults.empty() ? std::vector<std::string>{} : FaultEnvironment(c.faults);
    const std::vector<std::string> args = {"--in", "book.cbz", "--title", "T", "--json"};
    std::vector<std::string> dry_args = args;
    dry_args.push_back("--dry-run");
    const RunResult dry = Veltrane(dry_args, folder.path(), env);
    EXPECT_EQ(Snapshot(folder.path()), before);
    const RunResult real = Veltrane(args, folder.path(), env);
    EXPECT_EQ(Results(dry.out)[0], c.result) << dry.out;
    EXPECT_EQ(Results(real.out)[0], c.result) << real.out;
    EXPECT_EQ(dry.status, real.status);
  }
}

// A commit that fails in a batch of a folder run: that archive's object
// tells the failure and no step, the others of its batch what was done.
TEST(EndToEndJson, FailedCommitInABatch) {
  TempFolder folder;
  for (const char* name : {"1.cbz", "2.cbz", "3.cbz"}) MakeZip(folder.path() / "lib" / name, {{"001.jpg", "page"}});
  const RunResult run = Veltrane({"--root", "lib", "--title", "T", "--json"}, folder.path(),
                                 FaultEnvironment("renameat:EXDEV:1:2.cbz.tmp"));
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> results = Results(run.out);
  EXPECT_EQ(results, (std::vector<std::string>{"lib/1.cbz created create -", "lib/2.cbz failed - archive_unsafe",
                                               "lib/3.cbz created create -", "summary 3 0 2 0 1 1"}))
      << run.out;
  EXPECT_EQ(StoredDocument(folder.path() / "lib/2.cbz"), "<none>");
  EXPECT_EQ(StoredDocument(folder.path() / "lib/3.cbz"),
            kDeclaration + "<ComicInfo><Title>T</Title><Manga>Yes</Manga><Count>-1</Count></ComicInfo>");
}
