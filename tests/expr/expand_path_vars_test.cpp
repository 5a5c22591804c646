/*
 * Checks ExpandPathVars from a text and an archive path through to the final value: path variables
 * are filled in first, then an expression at the end is applied to what stands before it. Cases
 * are table rows that ExpectAll passes through Expanded, which folds value and Failure into one
 * optional string, so refusals fit the same tables. The tests share only constants and can run in
 * any order.
 */
#include "expr/expand_path_vars.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace {

// The expanded value; an invalid expression shows as its failure's detail.
std::optional<std::string> Expanded(const std::optional<std::string>& text, const std::string& filepath) {
  auto expanded = ExpandPathVars(text, filepath);
  if (const auto* failure = std::get_if<Failure>(&expanded)) return "refused: " + failure->detail;
  return std::get<std::optional<std::string>>(expanded);
}

struct Case {
  std::string text;
  std::string filepath;
  std::string expected;
};

void ExpectAll(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    // An absent result equals no string, so a row cannot expect nullopt; that case needs its own
    // test.
    EXPECT_EQ(Expanded(c->text, c->filepath), c->expected) << "text " << c->text << " for " << c->filepath;
  }
}

const std::string kPath = "comics/Series A/Vol 03.cbz";

TEST(ExpandPathVars, AbsentAndEmptyPassThrough) {
  EXPECT_EQ(Expanded(std::nullopt, kPath), std::nullopt);
  EXPECT_EQ(Expanded(std::string(), kPath), std::string());
}

// Names match exactly, case and closing bracket included. The rows on inserted text pin the order
// of replacement: a file named "<fullpath>.cbz" first gives "<fullpath>", which then becomes the
// path itself.
TEST(ExpandPathVars, Variables) {
  const Case cases[] = {
      {"<filename>", kPath, "Vol 03"},
      {"<currentfolder>", kPath, "Series A"},
      {"<parentfolder>", kPath, "comics"},
      {"<fullpath>", kPath, kPath},
      {"<ext>", kPath, ".cbz"},
      {"<parentfolder> - <currentfolder> #<filename><filename>", kPath, "comics - Series A #Vol 03Vol 03"},
      {"plain value", kPath, "plain value"},
      {"<FileName> <name> <filename <EXT>", kPath, "<FileName> <name> <filename <EXT>"},
      {"<currentfolder>", "./Vol 03.cbz", "."},
      {"<currentfolder>", "comics/Vol 03.cbz", "comics"},
      // Later tokens in inserted text are replaced, earlier ones are not.
      {"<currentfolder>", "<ext>/x.cbz", ".cbz"},
      {"<currentfolder>", "<filename>/x.cbz", "<filename>"},
      {"<filename>", "<fullpath>.cbz", "<fullpath>.cbz"},
      {"<filename>", "<<ext>>x.cbz", "<.cbz>x"},
  };
  ExpectAll(std::begin(cases), std::end(cases));
}

// The pattern holds at least one character and ends at the next delimiter; the replacement runs to
// the last delimiter that only valid flags follow, or else to the end. So "s//b/" removes "/b",
// and "s/a/b/gx" inserts "b/gx". Any character after ":s" can delimit: "Re:start" looks for "ar"
// between two "t"s. One final line feed is ignored, a second is not.
TEST(ExpandPathVars, SuffixExpressions) {
  const Case cases[] = {
      {"<filename>:s/_/ /g", "lib/My_Comic_01.cbz", "My Comic 01"},
      {"<filename>:s/_/ /", "lib/My_Comic_01.cbz", "My Comic_01"},
      {"Vol 03:s/.*?(\\d+)$/$1/", kPath, "03"},
      {"<filename>:s/.*?(\\d+)$/$1/", "a/Vol 12.cbz", "12"},
      {"Re:start", kPath, "Re"},
      {"<currentfolder>", "Re:start/x.cbz", "Re"},
      {"a:s/x/y/:s/b/c/", kPath, "a:s/x/y/"},
      {"x/b:s//b/", kPath, "x"},
      {"xa:s/a/b/c/", kPath, "xb/c"},
      {"xa:s/a/b/gx", kPath, "xb/gx"},
      {"xA:s/a/b/I", kPath, "xA"},
      {"xA:s/a/b/i", kPath, "xb"},
      {"x:s/a", kPath, "x:s/a"},
      {":s/^/X/", kPath, "X"},
      {"<filename>:s/.*//", kPath, ""},
      {"Vol:s/o/0/\n", kPath, "V0l"},
      {"Vol:s/o/0/g\n\n", kPath, "V0/g\nl"},
      {"가나다:s/./X/", kPath, "X나다"},
      {"가나다:s/./X/g", kPath, "XXX"},
      // Inserted text is matched literally: the dot of <ext> is a dot.
      {"abc.cbz:s/<ext>//", kPath, "abc"},
      {"abcXcbz:s/<ext>//", kPath, "abcXcbz"},
      {"<fullpath>:s|<fullpath>|P|", "a/b.cbz", "P"},
      {"<fullpath>:s/<fullpath>/P/", "a/b.cbz", "b.cbz/P/b.cbz"},  // "/" of the path cuts the pattern
  };
  ExpectAll(std::begin(cases), std::end(cases));
}

// A backslash does not shield the delimiter: "s/a\/b/c/" has the pattern "a\". Messages are
// compared whole here, so any change of wording fails a row.
TEST(ExpandPathVars, InvalidExpressionIsRefused) {
  const Case cases[] = {
      {"<filename>:s/(/x/", kPath,
       "refused: invalid expression 's/(/x/': pattern: missing closing parenthesis at the end of the pattern"},
      {"x:s/a\\/b/c/", kPath,
       "refused: invalid expression 's/a\\/b/c/': pattern: \\ at end of pattern at the end of the pattern"},
      {"<filename>:s/V/$1/", kPath,
       "refused: invalid expression 's/V/$1/': replacement: group 1 does not exist (the pattern has no groups)"},
  };
  ExpectAll(std::begin(cases), std::end(cases));
}

}  // namespace
