// Of several documents in one archive, the tool reads, updates and prints
// the one other readers show: the top-level "ComicInfo.xml", else a
// top-level one in another letter case, else the first in archive order.
// Nothing else is removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

std::string Doc(const std::string& title) { return "<ComicInfo><Title>" + title + "</Title></ComicInfo>"; }

// The document comic readers built on Python's zipfile take: the entry named
// exactly "ComicInfo.xml", else the first top-level one in any letter case.
std::string ZipfileDocument(const fs::path& archive) {
  return RunPython(
             "import sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1])\n"
             "names = z.namelist()\n"
             "top = [n for n in names if n.lower() == 'comicinfo.xml']\n"
             "name = 'ComicInfo.xml' if 'ComicInfo.xml' in names else top[0]\n"
             "sys.stdout.write(name + '=' + z.read(name).decode())",
             {archive.string()})
      .out;
}

std::string UnzipDocument(const fs::path& archive) {
  return RunProgram({"unzip", "-p", archive.string(), "ComicInfo.xml"}).out;
}

struct Case {
  const char* what;
  std::vector<Entry> source;
  std::string entry;  // the document the tool takes
};

const Case kCases[] = {
    {"a lower-case one before the exact name",
     {{"comicinfo.xml", Doc("lower")}, {"1.jpg", "1"}, {"ComicInfo.xml", Doc("exact")}},
     "ComicInfo.xml"},
    {"one in a folder before the exact name",
     {{"sub/ComicInfo.xml", Doc("folder")}, {"ComicInfo.xml", Doc("exact")}},
     "ComicInfo.xml"},
    {"one in a folder before a top-level one in capitals",
     {{"sub/ComicInfo.xml", Doc("folder")}, {"COMICINFO.XML", Doc("capitals")}},
     "COMICINFO.XML"},
    {"only in folders: the first",
     {{"b/comicinfo.xml", Doc("first")}, {"a/ComicInfo.xml", Doc("second")}},
     "b/comicinfo.xml"},
};

// The other entries, as they were, in their order.
std::vector<ReadEntry> Others(const std::vector<ReadEntry>& entries, const std::string& document) {
  std::vector<ReadEntry> others;
  for (const ReadEntry& entry : entries) {
    if (entry.name != document) others.push_back(entry);
  }
  return others;
}

TEST(EndToEndDocumentChoice, TheDocumentOtherReadersShowIsTheOneUpdated) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    const fs::path archive = tmp.path() / "book.cbz";
    MakeZip(archive, c.source);
    const std::vector<ReadEntry> before = ReadZip(archive);
    const RunResult run = Veltrane({"--in", "book.cbz", "--title", "New"}, tmp.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(
        LinesMatch(run.out, {"T : 대상 파일: book.cbz", "T : comicinfo.xml 발견됨: book.cbz (경로: " + c.entry + ")",
                             "T : ComicInfo.xml 업데이트됨: book.cbz (경로: " + c.entry + ")"}))
        << run.out;
    const std::vector<ReadEntry> after = ReadZip(archive);
    ASSERT_EQ(after.size(), before.size());
    // A top-level document moves to the end; one in a folder keeps its
    // place, for readers that take the first.
    const ReadEntry& updated_entry = c.entry.find('/') == std::string::npos ? after.back() : after.front();
    EXPECT_EQ(updated_entry.name, c.entry);
    EXPECT_NE(updated_entry.content.find("<Title>New</Title>"), std::string::npos) << updated_entry.content;
    EXPECT_EQ(Others(after, c.entry), Others(before, c.entry));
    if (c.entry.find('/') == std::string::npos) {
      EXPECT_NE(ZipfileDocument(archive).find("<Title>New</Title>"), std::string::npos) << ZipfileDocument(archive);
    }
    if (c.entry == "ComicInfo.xml") {
      EXPECT_NE(UnzipDocument(archive).find("<Title>New</Title>"), std::string::npos);
    }
    // The same run again changes nothing: the document updated is the one read.
    const std::string updated = ReadFile(archive);
    const RunResult again = Veltrane({"--in", "book.cbz", "--title", "New"}, tmp.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(ReadFile(archive) == updated);
  }
}

TEST(EndToEndDocumentChoice, TheDocumentOtherReadersShowIsTheOnePrinted) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    const fs::path archive = tmp.path() / "book.cbz";
    MakeZip(archive, c.source);
    const RunResult run = Veltrane({"--in", "book.cbz", "--print"}, tmp.path());
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected;
    for (const Entry& entry : c.source) {
      if (entry.name == c.entry) expected = entry.content;
    }
    EXPECT_NE(run.out.find("\n" + expected + "\n"), std::string::npos) << run.out;
  }
}

const std::string kGallery = R"({"galleryBlock":{"title":"From metadata"}})";

// Metadata mode stores "ComicInfo.xml" in place of a top-level document of
// another letter case; one in a folder stays, and so does every other entry.
TEST(EndToEndDocumentChoice, MetadataModeReplacesATopLevelDocumentOfAnotherCase) {
  struct MetadataCase {
    const char* what;
    std::vector<Entry> source;
    std::vector<std::string> names_after;
  };
  const MetadataCase cases[] = {
      {"lower case at the top level",
       {{"sub/comicinfo.xml", Doc("folder")}, {"comicinfo.xml", Doc("lower")}, {".metadata", kGallery}},
       {"sub/comicinfo.xml", ".metadata", "ComicInfo.xml"}},
      {"exact name and another case: the exact one is replaced",
       {{"ComicInfo.xml", Doc("exact")}, {"COMICINFO.XML", Doc("capitals")}, {".metadata", kGallery}},
       {"COMICINFO.XML", ".metadata", "ComicInfo.xml"}},
      {"only in a folder: a top-level one is added",
       {{"sub/ComicInfo.xml", Doc("folder")}, {".metadata", kGallery}},
       {"sub/ComicInfo.xml", ".metadata", "ComicInfo.xml"}},
  };
  for (const MetadataCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    const fs::path archive = tmp.path() / "book.cbz";
    MakeZip(archive, c.source);
    const RunResult run = Veltrane({"--in", "book.cbz", "--metadata"}, tmp.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<ReadEntry> after = ReadZip(archive);
    EXPECT_EQ(Names(after), c.names_after);
    EXPECT_NE(ZipfileDocument(archive).find("From metadata"), std::string::npos) << ZipfileDocument(archive);
    EXPECT_NE(UnzipDocument(archive).find("From metadata"), std::string::npos);
    for (const ReadEntry& entry : after) {
      if (entry.name == "ComicInfo.xml") continue;
      for (const Entry& source : c.source) {
        if (source.name == entry.name) {
          EXPECT_EQ(entry.content, source.content) << entry.name;
        }
      }
    }
  }
}

}  // namespace
