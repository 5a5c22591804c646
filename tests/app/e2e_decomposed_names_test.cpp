// Names written by macOS come decomposed (NFD). Through the real binary:
// the values taken from them are written composed (NFC), a pattern typed
// composed matches them, and the archive is still found and opened by its
// own bytes.

#include <gtest/gtest.h>

#include <string>

#include "support/decomposed.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

TEST(EndToEndDecomposedNames, ValuesFromDecomposedNamesAreComposed) {
  TempFolder tmp;
  const std::string folder = "lib/" + Nfd("바람의 검객");
  const std::string created = folder + "/" + Nfd("바람의 검객 01권.cbz");
  const std::string updated = folder + "/" + Nfd("바람의 검객 002권.cbz");
  MakeZip(tmp.path() / created, {{"001.jpg", "one"}});
  MakeZip(tmp.path() / updated,
          {{"001.jpg", "one"}, {"ComicInfo.xml", "<ComicInfo><Title>" + Nfd("검객") + "</Title></ComicInfo>"}});

  const RunResult run = Veltrane({"--root", "lib", "--series", "<currentfolder>", "--volume",
                                  "<filename>:s/.* 0*(\\d+)권/$1/", "--title", "s/$/ <filename>/"},
                                 tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // The paths in the log are the names as they are on disk.
  EXPECT_NE(run.out.find("T : ComicInfo.xml 생성됨: " + created + "\n"), std::string::npos) << run.out;

  const auto created_entries = ReadZip(tmp.path() / created);
  ASSERT_EQ(created_entries.size(), 2u);
  const std::string& new_document = created_entries.back().content;
  EXPECT_NE(new_document.find("<Series>바람의 검객</Series>"), std::string::npos) << new_document;
  EXPECT_NE(new_document.find("<Volume>1</Volume>"), std::string::npos) << new_document;
  // A title that only transforms the stored one gives a new document none.
  EXPECT_EQ(new_document.find("<Title>"), std::string::npos) << new_document;

  // The stored title keeps its own form; only what the path gives is composed.
  const auto updated_entries = ReadZip(tmp.path() / updated);
  const std::string& document = updated_entries.back().content;
  EXPECT_NE(document.find("<Title>" + Nfd("검객") + " 바람의 검객 002권</Title>"), std::string::npos) << document;
  EXPECT_NE(document.find("<Volume>2</Volume>"), std::string::npos) << document;
  EXPECT_EQ(document.find(Nfd("바람의")), std::string::npos) << document;
}
