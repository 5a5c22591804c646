#include "util/fs/file_listing.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace {

using Found = std::vector<std::pair<std::size_t, std::string>>;  // folder, name

Found ReadBack(const FileListing& listing) {
  Found found;
  for (FileListing::Cursor file(listing); file.Next();) found.emplace_back(file.folder(), std::string(file.name()));
  return found;
}

// Adds the files in order to the start folder, and checks they read back
// alike, before and after Trim.
void ExpectReadBack(const Found& files) {
  FileListing listing;
  listing.AddFolder(FileListing::kNoFolder, "/start");
  for (const auto& [folder, name] : files) listing.AddFile(folder, name);
  EXPECT_EQ(listing.size(), files.size());
  EXPECT_EQ(ReadBack(listing), files);
  listing.Trim();
  EXPECT_EQ(ReadBack(listing), files);
}

TEST(FileListing, NamesReadBackInOrderWhateverTheyShareWithTheOneBefore) {
  const std::string long_name(300, 'n');      // lengths of two bytes
  const std::string huge_name(200'000, 'h');  // larger than a block
  const std::string e14(14, 'e');
  const std::string e15(15, 'e');
  const std::vector<Found> cases = {
      {},
      {{0, "a.cbz"}},
      {{0, "Volume 0000123.cbz"}, {0, "Volume 0000876.cbz"}, {0, "Volume 0000124.cbz"}, {0, "Volume 0000124.cbz"}},
      // one name the start or the end of the next, and the reverse
      {{0, "ab.cbz"}, {0, "ab.cbz.cbz"}, {0, "ab.cbz"}, {0, "cbz"}, {0, "xcbz"}, {0, "aaa"}, {0, "aaaa"}, {0, "aa"}},
      // kept bytes from both ends that would overlap in the shorter name
      {{0, "aba"}, {0, "abba"}, {0, "aaaa"}, {0, "aa"}, {0, "a"}},
      {{0, "x"}, {0, ""}, {0, "y"}},
      // 14 and 15 bytes kept from the end, 15 and 16 bytes between, and both 15
      {{0, "a" + e14},
       {0, "b" + e14},
       {0, "a" + e15},
       {0, "b" + e15},
       {0, std::string(15, 'q')},
       {0, std::string(16, 'r')},
       {0, std::string(15, 'a') + e15},
       {0, std::string(15, 'b') + e15}},
      {{0, "prefix-" + long_name},
       {0, "other-" + long_name},
       {0, long_name},
       {0, long_name + "x"},
       {0, "x" + long_name},
       {0, huge_name},
       {0, huge_name + "z"},
       {0, "b"}},
      {{0, "\xff\x80.cbz"}, {0, std::string("\0\0.cbz", 6)}, {0, "\x80.cbz"}},
  };
  for (const Found& files : cases) ExpectReadBack(files);
}

TEST(FileListing, FilesKeepTheirFoldersAndPaths) {
  FileListing listing;
  const std::size_t start = listing.AddFolder(FileListing::kNoFolder, "lib/");
  const std::size_t series = listing.AddFolder(start, "Series 1");
  const std::size_t deeper = listing.AddFolder(series, "Specials");
  // A folder's files then another's, and back to the first: a name is
  // stored against the one found before it, whichever folder that was in.
  listing.AddFile(series, "Volume 01.cbz");
  listing.AddFile(series, "Volume 02.cbz");
  listing.AddFile(deeper, "Volume 01.cbz");
  listing.AddFile(start, "Volume 01 extra.cbz");
  listing.AddFile(series, "Volume 03.cbz");
  // Many files, so that the names fill several blocks.
  for (int n = 0; n < 20'000; ++n) listing.AddFile(deeper, "Special " + std::to_string(n * 7919 % 20'000) + ".cbz");
  listing.Trim();

  std::vector<std::string> paths;
  for (FileListing::Cursor file(listing); file.Next();) paths.push_back(listing.FilePath(file.folder(), file.name()));
  ASSERT_EQ(paths.size(), listing.size());
  ASSERT_EQ(paths.size(), 20'005U);
  const std::vector<std::string> first = {"lib/Series 1/Volume 01.cbz", "lib/Series 1/Volume 02.cbz",
                                          "lib/Series 1/Specials/Volume 01.cbz", "lib/Volume 01 extra.cbz",
                                          "lib/Series 1/Volume 03.cbz"};
  EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 5), first);
  for (int n = 0; n < 20'000; ++n) {
    const std::string expected = "lib/Series 1/Specials/Special " + std::to_string(n * 7919 % 20'000) + ".cbz";
    ASSERT_EQ(paths[static_cast<std::size_t>(n) + 5], expected) << n;
  }
  EXPECT_EQ(listing.FolderPath(deeper), "lib/Series 1/Specials");
  EXPECT_EQ(listing.ChainTo(deeper), (std::vector<std::size_t>{start, series, deeper}));
  EXPECT_EQ(listing.ParentOf(start), FileListing::kNoFolder);
}

}  // namespace
