#include "util/flatten/natural_order.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(NaturalLess, NumbersByValueAndEverythingElseByByte) {
  struct Case {
    std::string_view left, right;
    bool less;
  };
  const Case cases[] = {
      {"page 2.jpg", "page 10.jpg", true},
      {"page 10.jpg", "page 2.jpg", false},
      {"Chapter 9/001.jpg", "Chapter 10/001.jpg", true},
      {"007.jpg", "7.jpg", true},  // equal by value: byte order decides
      {"7.jpg", "007.jpg", false},
      {"a.jpg", "b.jpg", true},
      {"B.jpg", "a.jpg", true},  // bytes, not letters: capitals first
      {"page", "page 1", true},
      {"page 1", "page", false},
      {"x99999999999999999999999", "x100000000000000000000000", true},  // longer than any integer type
      {"same", "same", false},
      {"é", "z", false},  // bytes are unsigned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NaturalLess(c.left, c.right), c.less) << c.left << " < " << c.right;
  }
}

}  // namespace
