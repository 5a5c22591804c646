/*
 * Checks the two functions that report why an expression cannot be applied, without applying it to
 * a subject. The prefix form must start the value; the suffix form is searched for after the path
 * variables have been filled in, so it also needs a path. Both tables go through ExpectFound,
 * where an absent expression means that nothing may be reported.
 */
#include "expr/expression_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Case {
  std::string value;
  std::optional<std::string> expression;  // nullopt: nothing invalid
  std::string reason;                     // its beginning is enough
};

void ExpectFound(const std::optional<InvalidExpression>& found, const Case& c) {
  // The assertion leaves only this helper, so the caller's loop goes on with the next case.
  ASSERT_EQ(found.has_value(), c.expression.has_value()) << c.value << (found ? ": " + found->reason : "");
  if (!found) return;
  EXPECT_EQ(found->expression, *c.expression) << c.value;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. A reason of just "pattern: " accepts whatever wording the regex library gives.
  EXPECT_EQ(found->reason.rfind(c.reason, 0), 0u) << c.value << ": " << found->reason;
}

TEST(FindInvalidPrefixExpression, PatternOrReplacementRefused) {
  // In the first case "\(" and "\)" are literal, so the bare "(" between them is never closed.
  // Group references are checked against the groups the pattern defines, and octal \477 is 319,
  // above the byte limit of 255. Texts such as "S/(/x/", "s/(" and "x s/(/x/" are not expressions
  // at all, so their open parenthesis is not reported.
  const Case cases[] = {
      {"s/ \\((제\\d+권\\)$//", "s/ \\((제\\d+권\\)$//",
       "pattern: missing closing parenthesis at the end of the pattern"},
      {"s/*a/x/", "s/*a/x/", "pattern: quantifier does not follow a repeatable item at character 1 of the pattern"},
      {"s/가(/x/", "s/가(/x/", "pattern: missing closing parenthesis at the end"},
      {"s/a\\Cb/x/", "s/a\\Cb/x/", "pattern: "},  // single bytes are refused
      {"s/\xFF/x/", "s/\xFF/x/", "pattern: UTF-8 error"},
      {"s/a/\\q/", "s/a/\\q/", "replacement: unknown escape \\q"},
      {"s/a/$2/", "s/a/$2/", "replacement: group 2 does not exist (the pattern has no groups)"},
      {"s/(a)(b)/\\3/", "s/(a)(b)/\\3/", "replacement: group 3 does not exist (the pattern has 2 groups)"},
      {"s/(a)/\\g<2>/", "s/(a)/\\g<2>/", "replacement: group 2 does not exist (the pattern has 1 group)"},
      {"s/a/\\g<n>/", "s/a/\\g<n>/", "replacement: the pattern has no group named n"},
      {"s/a/\\g<1x>/", "s/a/\\g<1x>/", "replacement: \\g<1x> is not a group name"},
      {"s/a/\\g<>/", "s/a/\\g<>/", "replacement: \\g<> names no group"},
      {"s/a/\\g1/", "s/a/\\g1/", "replacement: \\g is not followed by <name>"},
      {"s/(a)/\\g<1/", "s/(a)/\\g<1/", "replacement: \\g< has no closing >"},
      {"s/a/\\477/", "s/a/\\477/", "replacement: octal code \\477 is above \\377"},
      {"s/a/b\\/", "s/a/b\\/", "replacement: a backslash ends the replacement"},
      {"s/q/\\q/i", "s/q/\\q/i", "replacement: unknown escape"},  // invalid whatever the subject
      // Valid expressions and texts that hold none pass.
      {"s/(a)/$1\\g<0>/gi", std::nullopt, ""},
      {"s/(?<year>\\d+)/\\g<year>/", std::nullopt, ""},
      {"s/^(\\w+\\s?)*$/Clean/", std::nullopt, ""},  // catastrophic, yet a valid pattern
      {"sunny", std::nullopt, ""},
      {"S/(/x/", std::nullopt, ""},
      {"s/(", std::nullopt, ""},
      {"x s/(/x/", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) ExpectFound(FindInvalidPrefixExpression(c.value), c);
  EXPECT_FALSE(FindInvalidPrefixExpression(std::nullopt));
}

TEST(FindInvalidSuffixExpression, CheckedAfterThePathVariables) {
  const std::string path = "lib/Vol (1/바람의 검객 01권.cbz";
  // The reported expression is the expanded one: <currentfolder> is "Vol (1" here, so the message
  // quotes "s/Vol (1//" and not what was typed. "x:s/a" lacks a second delimiter and counts as
  // plain text.
  const Case cases[] = {
      {"<filename>:s/(\\d+권/$1/", "s/(\\d+권/$1/", "pattern: missing closing parenthesis"},
      {"x:s/a/\\q/g", "s/a/\\q/g", "replacement: unknown escape \\q"},
      // A folder name brings a parenthesis into the pattern.
      {"<filename>:s/<currentfolder>//", "s/Vol (1//", "pattern: missing closing parenthesis"},
      // Only the last ":s" counts; an earlier one is text of the source.
      {"a:s/(/x/:s/b/c/", std::nullopt, ""},
      {"<filename>:s/.*?(\\d+)권$/$1/", std::nullopt, ""},
      {"Re:start", std::nullopt, ""},
      {"x:s/a", std::nullopt, ""},
      {"s/(/x/", std::nullopt, ""},  // the prefix form is not looked at here
  };
  for (const auto& c : cases) ExpectFound(FindInvalidSuffixExpression(c.value, path), c);
  // Absent and empty values hold no expression, whatever the path.
  EXPECT_FALSE(FindInvalidSuffixExpression(std::nullopt, path));
  EXPECT_FALSE(FindInvalidSuffixExpression(std::string(), path));
}

}  // namespace
