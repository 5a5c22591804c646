// GetZipContentList and GetZippedFileByte on the shared fixtures and on
// paths that are not archives.
#include "app/archive_by_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"
#include "support/zip_archives.h"
#include "util/failure.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(VELTRANE_TEST_DATA_DIR) / "zip-corpus";

// A fixture's path; a missing one stops the test instead of passing as an
// archive that cannot be read.
std::string Fixture(const std::string& relative) {
  const fs::path path = kCorpus / relative;
  if (!fs::is_regular_file(path)) throw std::runtime_error("missing fixture " + path.string());
  return path.string();
}

// GoogleTest builds a new object of this class for each test, so each test gets its own TempFolder
// object.
class ZipFunctions : public ::testing::Test {
 protected:
  const test_support::TempFolder folder_;
  // Initialised from folder_, so it must stay declared after it: members are built in declaration
  // order.
  const fs::path dir_ = folder_.path();
};

TEST_F(ZipFunctions, PathsThatAreNotRegularFilesGiveEmptyResults) {
  fs::create_directory(dir_ / "folder.cbz");
  // Opening a FIFO for reading waits for a writer, so a listing without the file-type check would
  // hang here instead of failing.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.cbz").c_str(), 0600), 0);
  fs::create_symlink(dir_ / "missing.cbz", dir_ / "broken.cbz");
  test_support::WriteFile(dir_ / "plain.txt", "not a folder");
  // In the listing, the folder and the FIFO pass stat but not the S_ISREG test, while the missing
  // file, the dangling link, the path through plain.txt and the 300-character name make stat
  // itself fail.
  const std::optional<std::string> paths[] = {
      std::nullopt,
      "",
      " \t",
      (dir_ / "missing.cbz").string(),
      (dir_ / "folder.cbz").string(),
      (dir_ / "fifo.cbz").string(),
      (dir_ / "broken.cbz").string(),
      (dir_ / "plain.txt/book.cbz").string(),   // a file on the way
      (dir_ / std::string(300, 'n')).string(),  // a name no file can have
  };
  for (const auto& path : paths) {
    EXPECT_TRUE(GetZipContentList(path).empty()) << path.value_or("<absent>");
    if (path) {
      EXPECT_EQ(GetZippedFileByte(*path, "a"), "") << *path;
    }
  }
}

TEST_F(ZipFunctions, SymbolicLinkToAnArchiveIsFollowed) {
  // A link stores its target as given, and a relative one would be resolved from dir_, so the
  // corpus path has to be absolute.
  fs::create_symlink(Fixture("generated/comment.zip"), dir_ / "link.cbz");
  EXPECT_EQ(GetZipContentList((dir_ / "link.cbz").string()),
            (std::vector<std::string>{"page001.jpg", "ComicInfo.xml"}));
}

TEST_F(ZipFunctions, ListingKeepsFoldersAndRepeatedNames) {
  // The whole vector is compared, so order counts too: the two dup.txt entries stay apart, with
  // other.txt between them.
  EXPECT_EQ(GetZipContentList(Fixture("generated/duplicate-names.zip")),
            (std::vector<std::string>{"dup.txt", "other.txt", "dup.txt"}));
  EXPECT_EQ(GetZipContentList(Fixture("zip/libzip-test.zip")),
            (std::vector<std::string>{"test", "testdir/", "testdir/test2"}));
}

TEST_F(ZipFunctions, RepeatedNameReadsTheLastEntry) {
  EXPECT_EQ(GetZippedFileByte(Fixture("generated/duplicate-names.zip"), "dup.txt"), "second copy, longer\n");
}

TEST_F(ZipFunctions, EveryMethodGivesTheSameContent) {
  const std::string mixed = Fixture("generated/methods-mixed.zip");
  const std::string stored = GetZippedFileByte(mixed, "stored.bin");
  // Without a fixed size, five empty results would compare equal and the test would pass.
  EXPECT_EQ(stored.size(), 11390u);
  for (const char* name : {"deflate.bin", "bzip2.bin", "lzma.bin", "zstd.bin"}) {
    EXPECT_EQ(GetZippedFileByte(mixed, name), stored) << name;
  }
  // The same 64-byte text, with DOS and with Unix line ends, under several methods.
  const std::pair<const char*, std::vector<const char*>> groups[] = {
      {"zip/libzip-testfile-stored-dos.zip", {"zip/libzip-testfile-lzma.zip", "zip/libzip-testfile-zstd.zip"}},
      {"zip/libzip-teststored.zip", {"zip/libzip-testbzip2.zip", "zip/libzip-testdeflated.zip"}},
  };
  for (const auto& [reference_archive, archives] : groups) {
    const std::string reference = GetZippedFileByte(Fixture(reference_archive), "abac-repeat.txt");
    EXPECT_GE(reference.size(), 60u);
    for (const char* archive : archives) {
      EXPECT_EQ(GetZippedFileByte(Fixture(archive), "abac-repeat.txt"), reference) << archive;
    }
  }
}

TEST_F(ZipFunctions, FailuresNameTheArchive) {
  const std::string empty = (dir_ / "empty.cbz").string();
  // An empty file is still a regular file, so it gets past the checks that give empty results and
  // must raise an error instead.
  test_support::WriteFile(empty, "");
  // 17 MiB of zeros deflate to some 17 KiB: a bomb under a document's name.
  const std::string bomb = (dir_ / "bomb.cbz").string();
  // 17 << 20 is 17825792, and the limit in the expected message is 16 << 20, or 16777216, so the
  // entry is one MiB too large.
  test_support::MakeZip(bomb, {{"ComicInfo.xml", std::string(17 << 20, '\0'), test_support::kDeflated}});
  struct Case {
    std::string archive;
    std::string entry;  // empty: listing
    const char* problem;
  };
  // Fixture throws while this table is built, outside the try below, so a missing fixture is not
  // mistaken for an expected failure. The name comicinfo.xml differs from the stored ComicInfo.xml
  // in case alone, which shows that names are matched exactly.
  const Case cases[] = {
      {empty, "", "not a zip archive"},
      {Fixture("zip/libzip-multidisk.zip"), "", "several disks"},
      {Fixture("generated/comment.zip"), "comicinfo.xml", "no entry named \"comicinfo.xml\""},
      {Fixture("generated/encrypted-zipcrypto.zip"), "secret.txt", "encrypted"},
      {Fixture("generated/bad-crc-deflate.zip"), "bad.txt", "CRC-32 mismatch"},
      {Fixture("zip/libzip-testfile-xz.zip"), "abac-repeat.txt", "compression method 95 is not supported"},
      {bomb, "ComicInfo.xml", "declares 17825792 bytes, more than the 16777216 bytes read into memory"},
  };
  for (const Case& c : cases) {
    try {
      if (c.entry.empty()) {
        GetZipContentList(c.archive);
      } else {
        GetZippedFileByte(c.archive, c.entry);
      }
      // Reached only when the call returned; ADD_FAILURE records that and lets the remaining cases
      // run.
      ADD_FAILURE() << c.archive << " " << c.entry << ": no error";
    } catch (const FailureError& error) {
      EXPECT_EQ(error.failure().kind, FailureKind::kZipUnreadable);
      EXPECT_EQ(error.failure().subject, c.archive);
      const std::string message = error.what();
      EXPECT_EQ(message.rfind(c.archive + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.problem), std::string::npos) << message;
    }
  }
  // Encryption is per entry: the same archive still gives up its unencrypted one.
  EXPECT_EQ(GetZippedFileByte(Fixture("generated/encrypted-zipcrypto.zip"), "plain.txt").empty(), false);
}

}  // namespace
