#include "util/rewrite/temporary_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool IsValidUtf8Prefix(const std::string& text) {
  // The cut never leaves a lead byte without its continuation bytes.
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    if (i + length > text.size()) return false;
    i += length;
  }
  return true;
}

TEST(TemporaryNameFor, AppendsTmpWhileTheNameFits) {
  EXPECT_EQ(TemporaryNameFor("book.cbz", 255), "book.cbz.tmp");
  EXPECT_EQ(TemporaryNameFor(std::string(251, 'a'), 255), std::string(251, 'a') + ".tmp");
}

TEST(TemporaryNameFor, DerivesAShorterNameFromAWholeNameTooLongForTmp) {
  std::string hangul;
  for (int i = 0; i < 84; ++i) hangul += "한";  // 252 bytes
  for (const std::string& name : {std::string(252, 'a'), hangul, std::string("a").append(hangul, 3).append("bcd")}) {
    SCOPED_TRACE(name.size());
    const std::string tmp = TemporaryNameFor(name, 255);
    EXPECT_LE(tmp.size(), 255u);
    EXPECT_TRUE(tmp.ends_with(".tmp"));
    // The same name always meets the same temporary name: two runs lock one file.
    EXPECT_EQ(TemporaryNameFor(name, 255), tmp);
    const std::string kept = tmp.substr(0, tmp.find('~'));
    EXPECT_TRUE(name.starts_with(kept));
    EXPECT_TRUE(IsValidUtf8Prefix(kept)) << tmp;
    EXPECT_GE(kept.size(), 255u - 1 - 16 - 4 - 2);
  }
  // Names that differ only past the cut get different temporary names.
  EXPECT_NE(TemporaryNameFor(std::string(260, 'a') + "1.cbz", 255),
            TemporaryNameFor(std::string(260, 'a') + "2.cbz", 255));
}

}  // namespace
