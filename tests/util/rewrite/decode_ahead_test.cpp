#include "util/rewrite/decode_ahead.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"
#include "support/zip_archives.h"
#include "util/zip/inflate_whole.h"

using namespace test_support;

namespace {

// Content that deflate codes with Huffman blocks, distinct per entry.
std::string Page(std::size_t size, char seed) {
  std::string page(size, '\0');
  for (std::size_t i = 0; i < size; ++i) page[i] = static_cast<char>((seed + static_cast<int>((i * 7) % 61)) % 256);
  return page;
}

// Changes one byte in the middle of an entry's stored data.
void Damage(const std::filesystem::path& archive, std::size_t index) {
  std::uint64_t at = 0;
  {
    const ZipReader reader(archive.string());
    const ZipStoredSpan span = reader.StoredSpan(index);
    at = span.start + (span.end - span.start) / 2;
  }
  std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(static_cast<std::streamoff>(at));
  const char byte = static_cast<char>(file.get());
  file.seekp(static_cast<std::streamoff>(at));
  file.put(static_cast<char>(byte ^ 0x55));
}

TEST(DecodeAhead, GivesTheDeflatedEntriesInOrderAndLeavesTheRestToStreaming) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: nothing is decoded ahead";
  struct Expected {
    std::string name;
    std::size_t size;
    char seed;
    bool deflated;
    bool decoded_ahead;
  };
  std::vector<Expected> expected = {
      {"small.jpg", 1000, 'a', true, true},
      {"stored.jpg", 1000, 'b', false, false},
      {"empty.txt", 0, 'c', true, false},
      {"damaged.jpg", 100000, 'd', true, false},
      {"too-large.bin", kInflateWholeLimit + 1, 'e', true, false},
  };
  // More than the bound holds at once: later entries wait for earlier ones.
  for (char seed = 'f'; seed < 'f' + 8; ++seed) {
    expected.push_back({std::string(1, seed) + ".jpg", kDecodeAheadBytes / 6, seed, true, true});
  }
  // Built by Python from the same pattern: tens of MiB are not worth
  // passing to it.
  TempFolder tmp;
  const auto archive = tmp.path() / "book.cbz";
  std::string entries;
  for (const Expected& e : expected) {
    entries += e.name + " " + std::to_string(e.size) + " " + std::to_string(static_cast<int>(e.seed)) + " " +
               (e.deflated ? "8" : "0") + "\n";
  }
  const RunResult made = RunPython(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    for line in sys.argv[2].splitlines():\n"
      "        name, size, seed, method = line.split()\n"
      "        unit = bytes((int(seed) + (i * 7) % 61) % 256 for i in range(61))\n"
      "        page = (unit * (int(size) // 61 + 1))[:int(size)]\n"
      "        z.writestr(zipfile.ZipInfo(name), page, int(method))\n",
      {archive.string(), entries});
  ASSERT_EQ(made.status, 0) << made.err;
  Damage(archive, 3);

  const ZipReader reader(archive.string());
  std::vector<std::size_t> order(expected.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  DecodeAhead ahead(reader, order);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    const std::optional<ZipContent> got = ahead.Take(i);
    ASSERT_EQ(got.has_value(), expected[i].decoded_ahead);
    if (got) {
      EXPECT_TRUE(std::string(got->chars().data(), got->size) == Page(expected[i].size, expected[i].seed));
    }
  }
}

// A rewrite that fails midway drops its decoder with entries still being
// decoded: it waits for them, so none outlives the reader (the sanitizer
// build would see a use after free), and an entry asked out of order gives
// nothing.
TEST(DecodeAhead, AbandonedMidwayWaitsForTheEntriesUnderWay) {
  TempFolder tmp;
  std::vector<Entry> entries;
  for (char seed = 'a'; seed < 'a' + 12; ++seed) {
    entries.push_back({std::string(1, seed) + ".jpg", Page(1 << 20, seed), kDeflated});
  }
  const auto archive = tmp.path() / "book.cbz";
  MakeZip(archive, entries);
  for (int round = 0; round < 5; ++round) {
    const auto reader = std::make_unique<ZipReader>(archive.string());
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto ahead = std::make_unique<DecodeAhead>(*reader, order);
    EXPECT_FALSE(ahead->Take(5).has_value());
    ahead.reset();
  }
}

}  // namespace
