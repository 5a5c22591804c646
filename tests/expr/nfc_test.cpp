#include "expr/nfc.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "expr/expand_path_vars.h"
#include "support/decomposed.h"

using test_support::Nfd;

namespace {

TEST(ToNfc, ComposesWellFormedRunsAndKeepsBrokenBytes) {
  const std::string hangul = "바람의 검객 01권";
  ASSERT_NE(Nfd(hangul), hangul);  // the test means something only if they differ
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {Nfd(hangul), hangul},
      {hangul, hangul},
      {Nfd("Café"), "Café"},
      {"", ""},
      // A broken byte splits the text; each run is composed on its own and
      // the byte stays where it was.
      {Nfd("바") + "\xFF" + Nfd("람"), "바\xFF람"},
      {"\xE1\x84\x87", "\xE1\x84\x87"},  // a lone leading jamo has nothing to compose with
      {"\xE1\x84\x87\xFF\xE1\x85\xA1", "\xE1\x84\x87\xFF\xE1\x85\xA1"},  // nor across a broken byte
      {"\xC3", "\xC3"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToNfc(c.text), c.expected) << c.text;
}

std::string Repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Combining marks are put in canonical order before they compose, however
// many follow one another in whatever order of classes.
TEST(ToNfc, OrdersAndComposesRunsOfCombiningMarks) {
  const std::string acute = "\xCC\x81";      // U+0301, class 230
  const std::string dot_below = "\xCC\xA3";  // U+0323, class 220
  const std::string dot_above = "\xCC\x87";  // U+0307, class 230
  const std::size_t many = 20000;
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {std::string("s").append(dot_above).append(dot_below), "\xE1\xB9\xA9"},  // U+1E69: the dot below composes first
      {std::string("\xE1\xB9\xA1").append(dot_below), "\xE1\xB9\xA9"},         // U+1E61 decomposes, then composes anew
      {std::string("e").append(Repeated(acute + dot_below, many)),
       std::string("\xE1\xBA\xB9")
           .append(Repeated(dot_below, many - 1))
           .append(Repeated(acute, many))},  // U+1EB9, then the rest in order
      {std::string("a").append(Repeated(acute, many)), std::string("\xC3\xA1").append(Repeated(acute, many - 1))},
  };
  for (const auto& c : cases) EXPECT_EQ(ToNfc(c.text), c.expected) << c.text.substr(0, 16);
}

// Path values are inserted composed, whatever form the path holds them in,
// so that a pattern typed on a keyboard matches a name written on a Mac.
TEST(ToNfc, PathVariablesAndTypedPatternsMeetInOneForm) {
  const std::string path = Nfd("책/바람의 검객/바람의 검객 012권.cbz");
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"<currentfolder>", "바람의 검객"},
      {"<parentfolder>/<filename><ext>", "책/바람의 검객 012권.cbz"},
      {"<fullpath>", "책/바람의 검객/바람의 검객 012권.cbz"},
      {"<filename>:s/.* 0*(\\d+)권/$1/", "12"},
      // A pattern pasted from the decomposed name matches too.
      {"<filename>:s/" + Nfd("검객") + "/X/", "바람의 X 012권"},
      {"<filename>:s/검/" + Nfd("칼") + "/", "바람의 칼객 012권"},
  };
  for (const auto& c : cases) {
    auto expanded = ExpandPathVars(c.text, path);
    ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(expanded)) << c.text;
    EXPECT_EQ(std::get<std::optional<std::string>>(expanded), c.expected) << c.text;
  }
  // A name that is not UTF-8 keeps its broken byte; the rest is composed.
  auto expanded = ExpandPathVars("<filename>", "lib/" + Nfd("검") + "\xE9.cbz");
  EXPECT_EQ(std::get<std::optional<std::string>>(expanded), "검\xE9");
}

}  // namespace
