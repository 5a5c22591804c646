// An archive whose comment holds an end record's signature is refused with a
// failure line: a copy of that comment would make most readers take the
// rewritten archive for an empty one, and leaving it out would lose it.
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

// Overwrites the end record's comment length and appends `comment`, so that
// the comment may hold what Python's zipfile would not write itself.
void SetComment(const fs::path& archive, const std::string& comment) {
  std::string bytes = ReadFile(archive);
  bytes[bytes.size() - 2] = static_cast<char>(comment.size() & 0xFF);
  bytes[bytes.size() - 1] = static_cast<char>(comment.size() >> 8);
  WriteFile(archive, bytes + comment);
}

// What a reader that stops at the last end signature it meets sees: the
// comment's record claims an archive of no entries.
const std::string kEmptyEndRecord = std::string("PK\x05\x06", 4) + std::string(18, '\0');

TEST(EndToEndArchiveComment, AnEndSignatureInTheCommentIsRefusedAndNothingChanges) {
  struct Case {
    std::vector<std::string> option;
    std::vector<std::string> other_names;  // of the other archive, after the run
  };
  const Case cases[] = {{{"--title", "New"}, {"p/1.jpg", "ComicInfo.xml"}}, {{"--fix-arc-path"}, {"1.jpg"}}};
  for (const Case& c : cases) {
    const std::vector<std::string>& option = c.option;
    SCOPED_TRACE(option.front());
    TempFolder tmp;
    const fs::path archive = tmp.path() / "book.cbz";
    const fs::path other = tmp.path() / "other.cbz";
    MakeZip(archive, {{"p/1.jpg", "1"}, {"ComicInfo.xml", "<ComicInfo><Title>Old</Title></ComicInfo>"}});
    SetComment(archive, "note " + kEmptyEndRecord);
    MakeZip(other, {{"p/1.jpg", "1"}}, "an ordinary comment");
    const std::string before = ReadFile(archive);
    const std::vector<std::string> seen_before = IndependentReaderNames(archive.string());

    std::vector<std::string> args = {"--root", "."};
    args.insert(args.end(), option.begin(), option.end());
    const RunResult run = Veltrane(args, tmp.path());
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(": ./book.cbz: its archive comment holds an end-of-central-directory signature"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(ReadFile(archive) == before);
    EXPECT_FALSE(fs::exists(tmp.path() / "book.cbz.tmp"));
    // Every reader sees the archive as it did before the run.
    EXPECT_EQ(IndependentReaderNames(archive.string()), seen_before);

    // The other archive, its comment an ordinary one, is rewritten and kept
    // whole for every reader, comment included.
    EXPECT_EQ(IndependentReaderComplaints(other.string()), std::vector<std::string>{});
    EXPECT_EQ(RunPython("import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).comment.decode())",
                        {other.string()})
                  .out,
              "an ordinary comment");
    EXPECT_EQ(Names(ReadZip(other)), c.other_names);
  }
}

}  // namespace
