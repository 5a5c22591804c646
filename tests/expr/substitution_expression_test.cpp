/*
 * Checks how a substitution expression is split into pattern, replacement and flags, either behind
 * a source text ("Title:s/_/ /g") or as a whole value ("s/a/b/"). Table rows go through
 * FindSuffixExpression or ParsePrefixExpression, and the parts found are compared as strings. Only
 * the split is compared, so an expected pattern such as "a\" need not be a valid regex.
 */
#include "expr/substitution_expression.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The expected split of one expression; flags as the letters "i" and "g".
struct Split {
  std::string pattern;
  std::string replacement;
  std::string flags;
};

std::string FlagsOf(const SubstitutionExpression& e) {
  // The order is fixed, so the flags "gi" and "gig" both read "ig".
  return std::string(e.ignore_case ? "i" : "") + (e.global ? "g" : "");
}

TEST(FindSuffixExpression, SplitsSourcePatternReplacementAndFlags) {
  struct Case {
    std::string text;
    std::string source;
    Split split;
  };
  // The character after "s" is the delimiter, and the pattern takes at least one character: in
  // "x:s//b/" the second slash belongs to the pattern "/b". A later delimiter closes the
  // replacement only when nothing but flags follows it: "b/gx" stays whole, while "b/g/i" gives
  // "b/g" and the flag i.
  const Case cases[] = {
      {"Title:s/_/ /g", "Title", {"_", " ", "g"}},
      {"Re:start", "Re", {"ar", "", ""}},
      {"a:s/x/y/:s/b/c/", "a:s/x/y/", {"b", "c", ""}},
      {"x:s//b/", "x", {"/b", "", ""}},
      {"x:s///", "x", {"/", "", ""}},
      {"x:s/a/b/c/", "x", {"a", "b/c", ""}},
      {"x:s/a/b/gx", "x", {"a", "b/gx", ""}},
      {"x:s/a/b/I", "x", {"a", "b/I", ""}},
      {"x:s/a/b/G", "x", {"a", "b/G", ""}},
      {"x:s/a/b", "x", {"a", "b", ""}},
      {"x:s/a/", "x", {"a", "", ""}},
      {"x:s/a/b/gig", "x", {"a", "b", "ig"}},
      {"x:s/a/b/g/i", "x", {"a", "b/g", "i"}},
      {":s/^/X/", "", {"^", "X", ""}},
      {"x:s/a\\/b/c/", "x", {"a\\", "b/c", ""}},
      {"x:s|a/b|c|g", "x", {"a/b", "c", "g"}},
      {"x:s가a가b가i", "x", {"a", "b", "i"}},
      {"x:sgagbgg", "x", {"a", "b", "g"}},      // "g" as delimiter and flag
      {"x:s a b g", "x", {"a", "b", "g"}},      // a blank as delimiter
      {"x:s\\a\\b\\", "x", {"a", "b", ""}},     // a backslash as delimiter
      {"x:s1a1b1", "x", {"a", "b", ""}},        // a digit as delimiter
      {"x:s\na\nb\n", "x", {"a", "b", ""}},     // line feed as delimiter, the last one dropped
      {"x:s/a/b/gi\n", "x", {"a", "b", "ig"}},  // one final line feed dropped
      {"x:s/a/b\n\n", "x", {"a", "b\n", ""}},   // only one is dropped
      {"x:s/a/b/g\n\n", "x", {"a", "b/g\n", ""}},
      {"a:s/b/c/ :sx", "a", {"b", "c/ :sx", ""}},  // the later ":s" does not qualify
      {"a:s:s:b:", "a:s", {"b", "", ""}},
  };
  for (const auto& c : cases) {
    const auto found = FindSuffixExpression(c.text);
    // Ends the test at the first miss, because the lines below dereference the result.
    ASSERT_TRUE(found) << c.text;
    EXPECT_EQ(found->source, c.source) << c.text;
    EXPECT_EQ(found->expression.pattern, c.split.pattern) << c.text;
    EXPECT_EQ(found->expression.replacement, c.split.replacement) << c.text;
    EXPECT_EQ(FlagsOf(found->expression), c.split.flags) << c.text;
  }
}

TEST(FindSuffixExpression, TextsWithoutExpression) {
  // "x:s//" has no expression: its second slash counts as pattern, and no delimiter is left to end
  // it.
  const std::string texts[] = {
      "", "plain", "x:s/a", "x:s/", "x:s//", "x:s", ":s", "x:S/a/b/", "x;s/a/b/", "x:sa", "x:s가a",
  };
  for (const auto& text : texts) EXPECT_FALSE(FindSuffixExpression(text)) << text;
}

TEST(ParsePrefixExpression, WholeValueExpressions) {
  struct Case {
    std::string text;
    Split split;
  };
  // Ordinary words can qualify: "summer sun" has the delimiter u, which leaves "mmer s" and "n".
  const Case cases[] = {
      {"s/a/b/", {"a", "b", ""}},
      {"stats", {"a", "s", ""}},
      {"sooo", {"o", "", ""}},
      {"summer sun", {"mmer s", "n", ""}},
      {"s/^/[Scan] /", {"^", "[Scan] ", ""}},
      {"s/x*/-/g", {"x*", "-", "g"}},
      {"s/a/b/gi", {"a", "b", "ig"}},
      {"s/a/b/gi\n", {"a", "b", "ig"}},
      {"s///", {"/", "", ""}},
      {"s/^\\[[^\\]]*\\] *//", {"^\\[[^\\]]*\\] *", "", ""}},
      {"s한a한b한", {"a", "b", ""}},
  };
  for (const auto& c : cases) {
    const auto found = ParsePrefixExpression(c.text);
    ASSERT_TRUE(found) << c.text;
    EXPECT_EQ(found->pattern, c.split.pattern) << c.text;
    EXPECT_EQ(found->replacement, c.split.replacement) << c.text;
    EXPECT_EQ(FlagsOf(*found), c.split.flags) << c.text;
  }
}

TEST(ParsePrefixExpression, ValuesThatAreNoExpression) {
  // "sunny" and "s-class hero" hold their would-be delimiter just once, so they stay plain values.
  const std::string texts[] = {
      "", "s", "s/", "s//", "s/a", "sunny", "s-class hero", "S/a/b/", " s/a/b/", "xs/a/b/", "s한a",
  };
  for (const auto& text : texts) EXPECT_FALSE(ParsePrefixExpression(text)) << text;
}

}  // namespace
