// What other readers see of an archive that --fix-arc-path flattened: no
// page named so that extractors refuse it or take it for the document, macOS
// metadata dropped only when it is some, legacy names cut only at their
// folder separators, and deep folders flattened within little memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/build_kind.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// The names and contents as Python's zipfile reads them, in order.
std::vector<std::string> NamesAndContents(const fs::path& archive) {
  std::vector<std::string> listed;
  for (const ReadEntry& entry : ReadZip(archive)) listed.push_back(entry.name + "=" + entry.content);
  return listed;
}

TEST(EndToEndFlattenNames, OtherReadersSeeUsablePagesAndTheDocument) {
  struct Case {
    const char* what;
    std::vector<Entry> source;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"names extractors refuse",
       {{"a/..", "dots"}, {"b/.", "dot"}, {"b/1.jpg", "1"}},
       {"a - ..=dots", "b - .=dot", "b - 1.jpg=1"}},
      {"a page named like the document",
       {{"ComicInfo.xml", "<ComicInfo><Title>Kept</Title></ComicInfo>"}, {"scan/ComicInfo.xml", "\xff\xd8 jpeg"}},
       {"ComicInfo.xml=<ComicInfo><Title>Kept</Title></ComicInfo>", "scan - ComicInfo.xml=\xff\xd8 jpeg"}},
      {"AppleDouble files dropped, a page named ._ kept",
       {{"v/._1.jpg", kAppleDoubleHeader}, {"v/1.jpg", "1"}, {"v/._2.jpg", "a real page"}},
       {"1.jpg=1", "._2.jpg=a real page"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    const fs::path archive = tmp.path() / "book.cbz";
    MakeZip(archive, c.source);
    const RunResult run = Veltrane({"--in", "book.cbz", "--fix-arc-path", "--print"}, tmp.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(NamesAndContents(archive), c.expected);
    EXPECT_EQ(IndependentReaderComplaints(archive.string()), std::vector<std::string>{});
    // Extracting the archive gives every page as a file of its own.
    const fs::path out = tmp.path() / "out";
    ASSERT_EQ(RunProgram({"unzip", "-q", archive.string(), "-d", out.string()}).status, 0);
    std::size_t files = 0;
    for (const auto& file : fs::directory_iterator(out)) files += file.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, c.expected.size());
  }
}

// A page named like the document inside a folder no longer takes its place:
// the document read after flattening is the archive's own.
TEST(EndToEndFlattenNames, TheDocumentReadAfterFlatteningIsTheArchivesOwn) {
  TempFolder tmp;
  const fs::path archive = tmp.path() / "book.cbz";
  MakeZip(archive, {{"extras/comicinfo.xml", "\xff\xd8 not a document"},
                    {"ComicInfo.xml", "<ComicInfo><Title>Old</Title></ComicInfo>"},
                    {"extras/1.jpg", "1"}});
  const RunResult run = Veltrane({"--in", "book.cbz", "--fix-arc-path", "--title", "New"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(LinesMatch(run.out, {"T : 대상 파일: book.cbz", "T : 아카이브 폴더 구조 제거 완료: book.cbz",
                                   "T : comicinfo.xml 발견됨: book.cbz (경로: ComicInfo.xml)",
                                   "T : ComicInfo.xml 업데이트됨: book.cbz (경로: ComicInfo.xml)"}))
      << run.out;
  const std::vector<ReadEntry> entries = ReadZip(archive);
  ASSERT_EQ(Names(entries), (std::vector<std::string>{"extras - comicinfo.xml", "extras - 1.jpg", "ComicInfo.xml"}));
  EXPECT_EQ(entries[0].content, "\xff\xd8 not a document");
  EXPECT_NE(entries[2].content.find("<Title>New</Title>"), std::string::npos) << entries[2].content;
}

// Shift-JIS names stored without the UTF-8 flag: 表紙.jpg (95 5C 8E 86 ...)
// keeps its name and its place, where cutting at every 0x5C made it 紙.jpg.
TEST(EndToEndFlattenNames, ShiftJisNamesAreCutOnlyAtTheirFolders) {
  TempFolder tmp;
  const fs::path archive = tmp.path() / "book.cbz";
  const std::string cover = Unhex("955c8e862e6a7067");  // 表紙.jpg
  const std::string page = Unhex("835c2e6a7067");       // ソ.jpg
  MakeZip(archive, {{"vol/" + cover, "cover", kStored, true}, {Unhex("8365835883675c") + page, "page", kStored, true}});
  const RunResult run = Veltrane({"--in", "book.cbz", "--fix-arc-path"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::string names = RunPython(
                                "import sys, zipfile\n"
                                "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                "  print(i.filename.encode('cp437').decode('shift_jis'), i.flag_bits & 0x800)",
                                {archive.string()})
                                .out;
  EXPECT_EQ(names, "表紙.jpg 0\nソ.jpg 0\n");
  // A second run finds nothing to flatten.
  const std::string flattened = ReadFile(archive);
  const RunResult again = Veltrane({"--in", "book.cbz", "--fix-arc-path"}, tmp.path());
  EXPECT_EQ(again.out.find("아카이브 폴더 구조 제거 완료"), std::string::npos) << again.out;
  EXPECT_EQ(ReadFile(archive), flattened);
}

// Ten entries 32,000 folders deep: every folder prefix of every name held
// at once would take some 10 GB; flattening fits in the room the program
// needs for itself.
TEST(EndToEndFlattenNames, DeepFoldersAreFlattenedInLittleMemory) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator aborts when address space runs out";
  TempFolder tmp;
  const fs::path archive = tmp.path() / "deep.cbz";
  std::string deep;
  for (int i = 0; i < 32000; ++i) deep += "d/";
  std::vector<Entry> entries;
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    entries.push_back({deep + std::to_string(i) + ".jpg", std::to_string(i)});
    expected.push_back(std::to_string(i) + ".jpg=" + std::to_string(i));
  }
  MakeZip(archive, entries);
  const RunResult run =
      Veltrane({"--in", "deep.cbz", "--fix-arc-path"}, {.cwd = tmp.path(), .address_space_limit = 96ull << 20});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(NamesAndContents(archive), expected);
}

}  // namespace
