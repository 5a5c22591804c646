#include "expr/replacement_template.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// A pattern with twelve groups; group 3 took no part in the match. "year"
// names group 1; "dup" names groups 3 and 2 (duplicate names, pattern order).
const PatternGroups kGroups{12, {{"year", {1}}, {"dup", {3, 2}}, {"_x9", {12}}}};
const std::vector<std::optional<std::string_view>> kMatch = {
    "M", "a", "b", std::nullopt, "d", "e", "f", "g", "h", "i", "j", "k", "l",
};

std::optional<std::string> Render(std::string_view replacement) {
  const auto prepared = PrepareReplacement(replacement, kGroups);
  if (!prepared) return std::nullopt;
  std::string out;
  EXPECT_TRUE(AppendReplacement(out, *prepared, kMatch, std::string::npos));
  return out;
}

struct Case {
  std::string replacement;
  std::optional<std::string> expected;  // nullopt: the replacement is invalid
};

TEST(PrepareReplacement, DollarGroups) {
  const Case cases[] = {
      {"plain text", "plain text"},
      {"$2 $1", "b a"},
      {"$10", "j"},
      {"$12$1", "la"},
      {"$13", std::nullopt},  // group 13 does not exist
      {"$0", "\0"s},          // a backslash and 0: the character with code 0
      {"$100", "@"},          // three octal digits: code 64
      {"$1234", "S4"},        // octal 123 and a 4
      {"${1}", "${1}"},
      {"\\$1", "\\1"},  // two backslashes and 1
      {"$", "$"},
      {"$$1", "$a"},
      {"$x", "$x"},
      {"$3", ""},                   // group 3 took no part in the match
      {"$\xD9\xA3", "\\\xD9\xA3"},  // Arabic-Indic three: "\" + a non-ASCII digit stays
      {"$1\xD9\xA3", "a\xD9\xA3"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.replacement), c.expected) << c.replacement;
}

TEST(PrepareReplacement, BackslashSequences) {
  const Case cases[] = {
      {"\\1", "a"},
      {"\\12", "l"},
      {"\\128", "l8"},         // 8 is no octal digit: group 12 and an 8
      {"\\18", std::nullopt},  // group 18
      {"\\9", "i"},
      {"\\123", "S"},
      {"\\377", "\xC3\xBF"},  // U+00FF
      {"\\200", "\xC2\x80"},
      {"\\400", std::nullopt},  // above octal 377
      {"\\777", std::nullopt},
      {"\\0", "\0"s},
      {"\\07", "\a"},
      {"\\012", "\n"},
      {"\\0123", "\n3"},
      {"\\08",
       "\0"s
       "8"},
      {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
      {"\\\\", "\\"},
      {"\\\\1", "\\1"},
      {"\\.\\ \\$\\<", "\\.\\ \\$\\<"},
      {"\\\xEA\xB0\x80", "\\\xEA\xB0\x80"},  // a backslash before a Korean syllable stays
      {"\\q", std::nullopt},
      {"\\G", std::nullopt},
      {"\\N", std::nullopt},
      {"\\x41", std::nullopt},
      {"a\\", std::nullopt},
      {"\\", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.replacement), c.expected) << c.replacement;
}

TEST(PrepareReplacement, NamedAndNumberedGroups) {
  const Case cases[] = {
      {"\\g<0>", "M"},
      {"\\g<1>\\g<12>", "al"},
      {"\\g<012>", "l"},
      {"\\g<13>", std::nullopt},
      {"\\g<99999999999999999999999>", std::nullopt},
      {"\\g<year>", "a"},
      {"\\g<dup>", "b"},  // group 3 did not take part, group 2 did
      {"\\g<_x9>", "l"},
      {"\\g<month>", std::nullopt},
      {"\\g<>", std::nullopt},
      {"\\g<1a>", std::nullopt},
      {"\\g<a-b>", std::nullopt},
      {"\\g<year", std::nullopt},
      {"\\gyear", std::nullopt},
      {"\\g", std::nullopt},
      {"\\g<$1>", std::nullopt},  // "$1" was turned into "\1" first
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.replacement), c.expected) << c.replacement;
}

}  // namespace
