// Flattening (--fix-arc-path) and metadata mode (--metadata) as stages of the
// per-archive processing, through the real binary.

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// The trailing newline belongs to the value, because stored and printed documents are compared
// whole. A check that works line by line has to cut it off first.
const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\n";
// The json delimiter is needed: the title's (2020)" contains a parenthesis followed by a quote,
// which would end a plain raw string early.
const std::string kMetadata =
    R"json({"galleryBlock": {"title": "Harbor Lights (2020)", "artists": ["Ana Reyes"], "language": "korean"}})json";

}  // namespace

// Starts from folders written with both separators, an explicit folder entry and a nested
// ComicInfo.xml, so that a single run shows what flattening hands on to the title update.
TEST(EndToEndStages, FlatteningComesFirstAndLaterStagesSeeItsResult) {
  TempFolder tmp;
  const fs::path archive = tmp.path() / "a.cbz";
  MakeZip(archive, {{"ch1/", ""},
                    {"ch1/001.jpg", "one", kDeflated},
                    {"ch1\\002.jpg", "two"},
                    {"meta/ComicInfo.xml", "<ComicInfo><Title>Old</Title></ComicInfo>"}});
  const RunResult run = Veltrane({"--in", "a.cbz", "--fix-arc-path", "--title", "New"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // The path logged for the document is ComicInfo.xml, not meta/ComicInfo.xml. That is how the
  // output shows that the lookup ran on the flattened archive and not on a listing taken before
  // it.
  EXPECT_EQ(run.out,
            "T : 대상 파일: a.cbz\nT : 아카이브 폴더 구조 제거 완료: a.cbz\n"
            "T : comicinfo.xml 발견됨: a.cbz (경로: ComicInfo.xml)\n"
            "T : ComicInfo.xml 업데이트됨: a.cbz (경로: ComicInfo.xml)\n");
  // The entry for ch1/ itself is gone, the backslash counted as a folder separator, and the page
  // made with kDeflated reads back with the same 0 as the others. The existing document keeps its
  // place and gains only the new title, without the Manga and Count elements that a newly created
  // one gets.
  EXPECT_EQ(ReadZip(archive),
            (std::vector<ReadEntry>{{"001.jpg", "one", 0},
                                    {"002.jpg", "two", 0},
                                    {"ComicInfo.xml", kDeclaration + "<ComicInfo><Title>New</Title></ComicInfo>", 0}}));
  EXPECT_TRUE(UnzipTestPasses(archive));
}

TEST(EndToEndStages, FlatteningHappensWithPrintAndOnlyWhenNeeded) {
  TempFolder tmp;
  const fs::path nested = tmp.path() / "lib/nested.cbz";
  const fs::path flat = tmp.path() / "lib/sub/flat.cbz";
  MakeZip(nested, {{"pages/001.jpg", "one"}});
  MakeZip(flat, {{"001.jpg", "one"}});
  // Kept as raw bytes, since comparing entry names and contents would miss a needless rewrite that
  // produced an equal archive.
  const std::string flat_before = ReadFile(flat);
  const RunResult run = Veltrane({"--root", "lib", "--fix-arc-path", "--print", "--title", "T"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // A document made from nothing carries Manga and Count besides the title given. The newline at
  // the end is part of what is printed, so the next log line starts on its own line.
  const std::string created =
      kDeclaration + "<ComicInfo><Title>T</Title><Manga>Yes</Manga><Count>-1</Count></ComicInfo>\n";
  EXPECT_EQ(run.out,
            "T : 입력 폴더: lib\nT : 파일 발견: lib/nested.cbz\nT : 아카이브 폴더 구조 제거 완료: lib/nested.cbz\n"
            "T : comicinfo.xml 없음: lib/nested.cbz\n" +
                created + "T : 파일 발견: lib/sub/flat.cbz\nT : comicinfo.xml 없음: lib/sub/flat.cbz\n" + created);
  // Printing keeps the document out of the archive but does not hold back flattening: the page has
  // moved to the top level and no ComicInfo.xml was added.
  EXPECT_EQ(Names(ReadZip(nested)), std::vector<std::string>{"001.jpg"});
  EXPECT_EQ(ReadFile(flat), flat_before);
}

// The usual layout of a volume: chapter folders whose pages repeat their
// names. The pages get names joined from their folders, in page order, and
// the macOS archiver's Finder metadata is dropped: the "__MACOSX/" folder
// and the "._" files that are AppleDouble files, not a page named so.
TEST(EndToEndStages, ChapterFoldersAreFlattenedInPageOrder) {
  TempFolder tmp;
  const fs::path volume = tmp.path() / "v01.cbz";
  MakeZip(volume, {{"v01/Chapter 001/001.jpg", "1-1"},
                   {"v01/Chapter 001/002.jpg", "1-2"},
                   {"v01/Chapter 002/001.jpg", "2-1"},
                   {"__MACOSX/v01/Chapter 001/._001.jpg", kAppleDoubleHeader},
                   {"v01/Chapter 002/._001.jpg", kAppleDoubleHeader + "finder", kDeflated},
                   {"v01/Chapter 002/._002.jpg", "\xff\xd8\xff page"}});
  const RunResult run = Veltrane({"--in", "v01.cbz", "--fix-arc-path", "--series", "S"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(LinesMatch(run.out, {"T : 대상 파일: v01.cbz", "T : 아카이브 폴더 구조 제거 완료: v01.cbz",
                                   "T : comicinfo.xml 없음: v01.cbz", "T : ComicInfo.xml 생성됨: v01.cbz"}))
      << run.out;
  const auto entries = ReadZip(volume);
  // Both chapters hold a 001.jpg, so base names alone would clash and the whole folder path goes
  // into each name. The ._002.jpg entry stays because its content does not start with the
  // AppleDouble header, whatever its name suggests.
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"v01 - Chapter 001 - 001.jpg", "v01 - Chapter 001 - 002.jpg",
                                                      "v01 - Chapter 002 - 001.jpg", "v01 - Chapter 002 - ._002.jpg",
                                                      "ComicInfo.xml"}));
  // Names alone would not reveal two pages swapped between chapters; the content ties this one to
  // Chapter 002.
  EXPECT_EQ(entries[2].content, "2-1");
  EXPECT_EQ(entries[3].content, "\xff\xd8\xff page");
  EXPECT_TRUE(UnzipTestPasses(volume));
}

TEST(EndToEndStages, FailedFlatteningLeavesTheArchiveToTheLaterStages) {
  TempFolder tmp;
  // Pages that no names can keep apart (their base names clash, and the
  // names joined from their folders clash with the top-level files): the
  // archive is not flattened.
  const fs::path clash = tmp.path() / "clash.cbz";
  // Both folders hold 001.jpg, which rules out base names. The three top-level files then occupy
  // what ch1/001.jpg would become when joined with " - ", "." or "_".
  MakeZip(clash, {{"ch1/001.jpg", "one"},
                  {"ch2/001.jpg", "two"},
                  {"ch1 - 001.jpg", "a"},
                  {"ch1.001.jpg", "b"},
                  {"ch1_001.jpg", "c"}});
  const std::string before = ReadFile(clash);
  RunResult run = Veltrane({"--in", "clash.cbz", "--fix-arc-path", "--print", "--series", "S"}, tmp.path());
  // The later stage succeeds and prints its document, yet the failed flattening still decides the
  // exit status.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  // Lines are matched without their newline, hence the shortened declaration. The document's lines
  // carry no "T : " prefix, unlike the log's.
  EXPECT_TRUE(LinesMatch(run.out, {"T : 대상 파일: clash.cbz", "T : 아카이브 구조 변경 중 오류 발생: *",
                                   "T : comicinfo.xml 없음: clash.cbz", kDeclaration.substr(0, kDeclaration.size() - 1),
                                   "<ComicInfo><Series>S</Series><Manga>Yes</Manga><Count>-1</Count></ComicInfo>"}));
  EXPECT_EQ(ReadFile(clash), before);
  EXPECT_FALSE(fs::exists(tmp.path() / "clash.cbz.tmp"));

  // A file that is no zip archive fails the flattening, then fails the
  // entry listing, which is reported on standard error.
  WriteFile(tmp.path() / "junk.cbz", "junk");
  run = Veltrane({"--in", "junk.cbz", "--fix-arc-path"}, tmp.path());
  EXPECT_EQ(run.status, 1);
  // The log stops after the flattening error, with no line about a comicinfo.xml, because the
  // entries could not be listed.
  EXPECT_TRUE(LinesMatch(run.out, {"T : 대상 파일: junk.cbz", "T : 아카이브 구조 변경 중 오류 발생: *"}));
  EXPECT_NE(run.err.find("junk.cbz"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(tmp.path() / "junk.cbz"), "junk");
}

TEST(EndToEndStages, MetadataModePrintsAndStoresWithValuesLaidOver) {
  TempFolder tmp;
  const fs::path archive = tmp.path() / "a.cbz";
  // The stored document with a bare ampersand is replaced unread: --fix-xml
  // has no effect in this mode.
  MakeZip(archive,
          {{"gallery/.metadata", kMetadata}, {"001.jpg", "one"}, {"ComicInfo.xml", "<ComicInfo>&</ComicInfo>"}});
  // The title is a substitution applied to the metadata's own title, not a literal value. The
  // pattern takes the spaces before a parenthesised ending, so "Harbor Lights (2020)" becomes
  // "Harbor Lights".
  const RunResult run = Veltrane({"--in", "a.cbz", "--metadata", "--fix-arc-path", "--fix-xml", "--print", "--title",
                                  "s/ *\\(.*\\)$//", "--count", "12"},
                                 tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  const auto entries = ReadZip(archive);
  // The metadata was found after moving out of gallery/, and the old document was replaced, not
  // joined by a second one. The assertion also guards the indexing below.
  ASSERT_EQ(Names(entries), (std::vector<std::string>{".metadata", "001.jpg", "ComicInfo.xml"}));
  const std::string& stored = entries[2].content;
  // Splicing in the stored bytes checks that the printed and the stored document are identical,
  // save for the newline that printing adds.
  EXPECT_EQ(run.out, "T : 대상 파일: a.cbz\nT : 아카이브 폴더 구조 제거 완료: a.cbz\nT : .metadata 처리 중: a.cbz\n" +
                         stored + "\nT : ComicInfo.xml이 CBZ에 추가됨: a.cbz\n");
  EXPECT_NE(stored.find("<Title>Harbor Lights</Title>"), std::string::npos) << stored;
  EXPECT_NE(stored.find("<Writer>Ana Reyes</Writer>"), std::string::npos) << stored;
  EXPECT_NE(stored.find("<LanguageISO>ko</LanguageISO>"), std::string::npos) << stored;
  EXPECT_NE(stored.find("<Count>12</Count>"), std::string::npos) << stored;
  EXPECT_TRUE(UnzipTestPasses(archive));
}

TEST(EndToEndStages, MetadataModeFailuresLetTheRunGoOn) {
  TempFolder tmp;
  // Files of a folder come before its subfolders, so the order is fixed.
  WriteFile(tmp.path() / "lib/junk.cbz", "not a zip archive");
  const fs::path bare = tmp.path() / "lib/sub/bare.cbz";
  MakeZip(bare, {{"001.jpg", "one"}});
  const fs::path good = tmp.path() / "lib/sub/deeper/good.cbz";
  // The upper-case name checks that the metadata entry is found regardless of case; it is also
  // expected to keep its spelling.
  MakeZip(good, {{".METADATA", kMetadata}, {"001.jpg", "one"}});
  const std::string bare_before = ReadFile(bare);
  const RunResult run = Veltrane({"--root", "lib", "--metadata", "--series", "S"}, tmp.path());
  EXPECT_EQ(run.status, 1) << run.err;
  // Each failing archive ends with its own failure line before the next one starts. The wildcard
  // stands for the reason given for the junk file, whose wording is not fixed here.
  EXPECT_TRUE(LinesMatch(run.out, {
                                      "T : 입력 폴더: lib",
                                      "T : 파일 발견: lib/junk.cbz",
                                      "T : .metadata 처리 중: lib/junk.cbz",
                                      "T : *",
                                      "T : ComicInfo.xml 생성 실패: lib/junk.cbz",
                                      "T : 파일 발견: lib/sub/bare.cbz",
                                      "T : .metadata 처리 중: lib/sub/bare.cbz",
                                      "T : .metadata 파일을 찾을 수 없습니다: lib/sub/bare.cbz",
                                      "T : ComicInfo.xml 생성 실패: lib/sub/bare.cbz",
                                      "T : 파일 발견: lib/sub/deeper/good.cbz",
                                      "T : .metadata 처리 중: lib/sub/deeper/good.cbz",
                                      "T : ComicInfo.xml이 CBZ에 추가됨: lib/sub/deeper/good.cbz",
                                  }));
  EXPECT_EQ(ReadFile(bare), bare_before);
  const auto entries = ReadZip(good);
  ASSERT_EQ(Names(entries), (std::vector<std::string>{".METADATA", "001.jpg", "ComicInfo.xml"}));
  // The metadata names no series, so this value can only come from the command line.
  EXPECT_NE(entries[2].content.find("<Series>S</Series>"), std::string::npos) << entries[2].content;
}
