// The --fix-xml stage of the update path, through the real binary.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/files.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Present in a document only after an update has serialized it; a stored repair keeps the original
// text and gains no declaration.
const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\n";
const std::string kFound = "T : comicinfo.xml 발견됨: a.cbz (경로: ComicInfo.xml)";
// The asterisk stands for the parser's own message, whose wording these tests leave open.
const std::string kParseError = "T : Parse error: *";
const std::string kFixedOne = "T : Fixed 1 unescaped & character(s).";
const std::string kNowWellFormed = "T : XML is now well-formed.";
// Expected when the repaired text itself is stored. When values change the document as well, the
// update line takes its place, as the repair is then part of that one write.
const std::string kRepairStored = "T : ComicInfo.xml 특수문자 수정 완료: a.cbz";

const std::string kBareAmpersand = "<ComicInfo><Title>A & B</Title></ComicInfo>";
const std::string kBareRepaired = "<ComicInfo><Title>A &amp; B</Title></ComicInfo>";
// The closing ComicInfo tag is missing, which escaping cannot cure: after its one "&" is fixed,
// the document still does not parse.
const std::string kUnclosed = "<ComicInfo><Title>A & B</Title>";
const std::string kUnclosedRepaired = "<ComicInfo><Title>A &amp; B</Title>";

struct Case {
  const char* label;
  // A std::string and not a C string, because the UTF-16 row holds zero bytes. Its length, 18, is
  // given explicitly: two bytes of byte order mark and eight characters of two bytes each.
  std::string stored;
  std::vector<std::string> options;
  std::vector<std::string> lines;  // after the target and "발견됨" lines
  std::string document_after;      // the ComicInfo.xml entry afterwards
};

}  // namespace

TEST(EndToEndFixXml, CheckRepairAndWriteBack) {
  // What --print does depends on the values. Without them the repair is stored and printed too;
  // with them the result is only printed and the archive keeps its old document. When the repaired
  // text still does not parse, the update is given up, but the repair is stored, or printed under
  // --print.
  const Case cases[] = {
      {"well-formed",
       "<ComicInfo><Title>T</Title></ComicInfo>",
       {},
       {"T : XML is well-formed."},
       "<ComicInfo><Title>T</Title></ComicInfo>"},
      {"repaired, no values",
       kBareAmpersand,
       {},
       {kParseError, kFixedOne, kNowWellFormed, kRepairStored},
       kBareRepaired},
      {"repaired, no values, printed",
       kBareAmpersand,
       {"--print"},
       {kParseError, kFixedOne, kNowWellFormed, kRepairStored, kBareRepaired},
       kBareRepaired},
      {"repaired, values, printed",
       kBareAmpersand,
       {"--series", "S", "--print"},
       {kParseError, kFixedOne, kNowWellFormed, "<?xml version='1.0' encoding='utf-8'?>",
        "<ComicInfo><Title>A &amp; B</Title><Series>S</Series></ComicInfo>"},
       kBareAmpersand},
      {"repaired, values",
       kBareAmpersand,
       {"--series", "S"},
       {kParseError, kFixedOne, kNowWellFormed, "T : ComicInfo.xml 업데이트됨: a.cbz (경로: ComicInfo.xml)"},
       kDeclaration + "<ComicInfo><Title>A &amp; B</Title><Series>S</Series></ComicInfo>"},
      // The repaired document is in the serializer's own form and already
      // holds the title, so the update gives nothing and the repair is stored.
      {"repaired, values change nothing",
       kDeclaration + kBareAmpersand,
       {"--title", "A & B"},
       {kParseError, kFixedOne, kNowWellFormed, kRepairStored},
       kDeclaration + kBareRepaired},
      {"partly repaired",
       kUnclosed,
       {},
       {kParseError, kFixedOne, "T : Remaining issues after fix: *", kRepairStored},
       kUnclosedRepaired},
      {"partly repaired, values",
       kUnclosed,
       {"--title", "T"},
       {kParseError, kFixedOne, "T : Remaining issues after fix: *", "T : XML 파싱 오류: *", kRepairStored},
       kUnclosedRepaired},
      {"partly repaired, values, printed",
       kUnclosed,
       {"--title", "T", "--print"},
       {kParseError, kFixedOne, "T : Remaining issues after fix: *", "T : XML 파싱 오류: *", kUnclosedRepaired},
       kUnclosed},
      {"nothing to repair",
       "<ComicInfo><Title>T</Title>",
       {},
       {kParseError, "T : No fixable issues found."},
       "<ComicInfo><Title>T</Title>"},
      {"not UTF-8",
       std::string("\xFF\xFE<\0C\0>\0&\0<\0/\0C\0>\0", 18),
       {},
       {kParseError, "T : Cannot decode XML (expected UTF-8)."},
       std::string("\xFF\xFE<\0C\0>\0&\0<\0/\0C\0>\0", 18)},
  };
  TempFolder tmp;
  const fs::path archive = tmp.path() / "a.cbz";
  for (const auto& c : cases) {
    // The archive is made afresh for each row, since the run before may have rewritten it. The
    // page goes first, so the document is expected at index 1 below.
    MakeZip(archive, {{"001.jpg", "page"}, {"ComicInfo.xml", c.stored}});
    std::vector<std::string> args = {"--in", "a.cbz", "--fix-xml"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Veltrane(args, tmp.path());
    // A document that still does not parse for its update is a logged failure.
    const bool failed = std::any_of(c.lines.begin(), c.lines.end(),
                                    [](const std::string& line) { return line.starts_with("T : XML 파싱 오류"); });
    // Only a failed update counts. "partly repaired" without values ends with 0 although its
    // document is still malformed, and so do "nothing to repair" and "not UTF-8"; the same
    // unclosed document with --title ends with 1.
    EXPECT_EQ(run.status, failed ? 1 : 0) << c.label << ": " << run.err;
    std::vector<std::string> lines = {"T : 대상 파일: a.cbz", kFound};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    EXPECT_TRUE(LinesMatch(run.out, lines)) << c.label;
    const auto entries = ReadZip(archive);
    // Guards the index below, and shows that the document was replaced in place and not added as a
    // second entry.
    ASSERT_EQ(entries.size(), 2u) << c.label;
    EXPECT_EQ(entries[1].name, "ComicInfo.xml") << c.label;
    EXPECT_EQ(entries[1].content, c.document_after) << c.label;
    EXPECT_TRUE(UnzipTestPasses(archive)) << c.label;
    fs::remove(archive);
  }
}

// A refused encoding is a failure of that one archive: reported on standard
// error, and a folder run goes on with the next archive.
TEST(EndToEndFixXml, RefusedEncodingIsReportedAndTheRunGoesOn) {
  TempFolder tmp;
  // The bare "&" would be repairable in a UTF-8 document, so it is the declared encoding that
  // stops the run.
  const std::string stored = "<?xml version=\"1.0\" encoding=\"EUC-KR\"?><ComicInfo><Title>A & B</Title></ComicInfo>";
  // The failure's own description does not name the archive; the report
  // does, also when the archive's name happens to occur inside that text.
  for (const std::string name : {"a.cbz", "e"}) {
    MakeZip(tmp.path() / name, {{"ComicInfo.xml", stored}});
    const std::string before = ReadFile(tmp.path() / name);
    const RunResult run = Veltrane({"--in", name, "--fix-xml", "--title", "T"}, tmp.path());
    EXPECT_EQ(run.status, 1);
    // Two lines and no more: the refusal comes before the check has logged a parse error or a
    // repair.
    EXPECT_TRUE(LinesMatch(run.out,
                           {"T : 대상 파일: " + name, "T : comicinfo.xml 발견됨: " + name + " (경로: ComicInfo.xml)"}));
    // rfind with position 0 is a starts-with test; the description after the archive's name is
    // left open.
    EXPECT_EQ(run.err.rfind("veltrane: error: " + name + ": ", 0), 0u) << run.err;
    EXPECT_EQ(ReadFile(tmp.path() / name), before);
  }

  // Directly in lib, so it is processed before the archive in the subfolder; only in that order
  // does the second archive show that the run went on after a failure.
  MakeZip(tmp.path() / "lib/e.cbz", {{"ComicInfo.xml", stored}});
  MakeZip(tmp.path() / "lib/a/ok.cbz", {{"ComicInfo.xml", "<ComicInfo><Title>A &amp; B</Title></ComicInfo>"}});
  const std::string before = ReadFile(tmp.path() / "lib/e.cbz");
  const RunResult run = Veltrane({"--root", "lib", "--fix-xml", "--title", "T"}, tmp.path());
  // One failed archive decides the status, even though the other is updated.
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(LinesMatch(
      run.out,
      {"T : 입력 폴더: lib", "T : 파일 발견: lib/e.cbz", "T : comicinfo.xml 발견됨: lib/e.cbz (경로: ComicInfo.xml)",
       "T : 파일 발견: lib/a/ok.cbz", "T : comicinfo.xml 발견됨: lib/a/ok.cbz (경로: ComicInfo.xml)",
       "T : XML is well-formed.", "T : ComicInfo.xml 업데이트됨: lib/a/ok.cbz (경로: ComicInfo.xml)"}));
  EXPECT_EQ(run.err.rfind("veltrane: error: lib/e.cbz: ", 0), 0u) << run.err;
  // A single newline means a single report, so ok.cbz added nothing to standard error.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(ReadFile(tmp.path() / "lib/e.cbz"), before);
  // The escaped "&" was already well-formed, so this is the plain update: the old title is
  // replaced by "T" and the declaration is added.
  EXPECT_EQ(ReadZip(tmp.path() / "lib/a/ok.cbz").back().content,
            kDeclaration + "<ComicInfo><Title>T</Title></ComicInfo>");
}
