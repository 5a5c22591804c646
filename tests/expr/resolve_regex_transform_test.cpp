#include "expr/resolve_regex_transform.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "support/raised_failure.h"

namespace {

// The value read and resolved once; an invalid expression shows as its
// failure's detail.
std::optional<std::string> ResolveRegexTransform(const std::optional<std::string>& text,
                                                 const std::string& current_value) {
  auto value = ResolvableValue::Read(text);
  if (const auto* failure = std::get_if<Failure>(&value)) return "refused: " + failure->detail;
  return std::get<ResolvableValue>(value).Resolve(current_value);
}

struct Case {
  std::string text;
  std::string current_value;
  std::string expected;
};

void ExpectAll(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    EXPECT_EQ(ResolveRegexTransform(c->text, c->current_value), c->expected)
        << "text " << c->text << " on current text " << c->current_value;
  }
}

TEST(ResolveRegexTransform, AbsentAndEmptyPassThrough) {
  EXPECT_EQ(ResolveRegexTransform(std::nullopt, "abc"), std::nullopt);
  EXPECT_EQ(ResolveRegexTransform(std::string(), "abc"), std::string());
}

TEST(ResolveRegexTransform, PrefixFormsAndPlainValues) {
  const Case cases[] = {
      {"s/^\\[[^\\]]*\\] *//", "[Group] Title", "Title"},
      {"stats", "banana", "bsnana"},
      {"sooo", "foo", "fo"},
      {"summer sun", "a summer sky", "a sunky"},
      {"sunny", "anything", "sunny"},
      {"s-class hero", "anything", "s-class hero"},
      {"S/a/b/", "a", "S/a/b/"},
      {"s/a", "a", "s/a"},
      {"s/a/b/", "", ""},
      {"s/^/[Scan] /", "", "[Scan] "},
      {"s/q/z/", "no match here", "no match here"},
      {"s/(\\w+) (\\w+)/$2 $1/", "Doe John", "John Doe"},
      {"s/(?<y>\\d+)-(?<m>\\d+)/\\g<m>.\\g<y>/", "2024-05", "05.2024"},
      {"s/.*/[\\g<0>]/", "whole", "[whole]"},
      {"s/(a)|b/[$1]/g", "ab", "[a][]"},  // a group that took no part inserts nothing
      {"s/a/$100/", "a", "@"},
      {"s한a한b한", "cat", "cbt"},
      {"s/a/b/gi\n", "AaA", "bbb"},
  };
  ExpectAll(std::begin(cases), std::end(cases));
}

TEST(ResolveRegexTransform, FlagsAndEmptyMatches) {
  const Case cases[] = {
      {"s/x*/-/g", "abxd", "-a-b--d-"},    {"s/x*/-/", "abxd", "-abxd"},
      {"s/b*/-/g", "abc", "-a--c-"},       {"s/x*/-/g", "", "-"},
      {"s/\\b/|/g", "ab cd", "|ab| |cd|"}, {"s/a/b/i", "AaA", "baA"},
      {"s/a/b/gi", "AaA", "bbb"},          {"s/a/b/g", "AaA", "AbA"},
      {"s/a|/-/g", "baab", "-b---b-"},     {"s/(?<=a)b/X/g", "abab", "aXaX"},
      {"s/aa/X/g", "aaaaa", "XXa"},  // matches never overlap
  };
  ExpectAll(std::begin(cases), std::end(cases));
}

TEST(ResolveRegexTransform, UnicodeCharactersAndLines) {
  const Case cases[] = {
      {"s/./X/g", "한글", "XX"},
      {"s/^.(.)/$1/", "한국어", "국어"},
      {"s/\\w+/W/", "한국어 text", "W text"},
      {"s/\\d+/N/g",
       "a\xD9\xA1\xD9\xA2"
       "b3",
       "aNbN"},  // Arabic-Indic digits are digits
      {"s/\\s/_/g",
       "a\xE3\x80\x80"
       "b",
       "a_b"},                           // ideographic space is white space
      {"s/\\bb/X/g", "가b b", "가b X"},  // 가 is a word character
      {"s/σ/x/gi", "Σσς", "xxx"},
      {"s/é/E/i", "É", "E"},
      {"s/$/!/", "ab\n", "ab!\n"},
      {"s/$/!/g", "ab\n", "ab!\n!"},
      {"s/a.c/X/", "a\nc", "a\nc"},
      {"s/(?s)a.c/X/", "a\nc", "X"},
      {"s/^b/X/", "a\nb", "a\nb"},
      {"s/(?m)^b/X/", "a\nb", "a\nX"},
  };
  ExpectAll(std::begin(cases), std::end(cases));
}

TEST(ResolveRegexTransform, InvalidExpressionsAreRefused) {
  const Case cases[] = {
      {"s/(/x/", "abc",
       "refused: invalid expression 's/(/x/': pattern: missing closing parenthesis at the end of the pattern"},
      {"s/a/\\q/", "abc", "refused: invalid expression 's/a/\\q/': replacement: unknown escape \\q"},
      {"s/q/\\q/", "abc",
       "refused: invalid expression 's/q/\\q/': replacement: unknown escape \\q"},  // even when nothing matches
  };
  ExpectAll(std::begin(cases), std::end(cases));
}

// The same value resolved against several current texts compiles once and
// gives each its own outcome.
TEST(ResolveRegexTransform, OneValueResolvedManyTimes) {
  auto read = ResolvableValue::Read(std::string("s/(\\w+) (\\w+)/$2 $1/"));
  auto& value = std::get<ResolvableValue>(read);
  EXPECT_EQ(value.Resolve("Doe John"), "John Doe");
  EXPECT_EQ(value.Resolve(""), "");
  EXPECT_EQ(value.Resolve("Kim Jisoo"), "Jisoo Kim");
}

// A search that runs into the engine's match, depth or heap limit finds no
// match: the current text comes back as when the pattern does not match, and
// never the expression.
TEST(ResolveRegexTransform, SearchesThatHitALimitAreNoMatch) {
  const std::string words = "Story word word word word word!";
  const std::string as = std::string(32, 'a') + "!";
  const Case cases[] = {
      {"s/^(\\w+\\s?)*$/Clean/", words, words},
      {"s/(a+)+$/X/", as, as},
      {"s/(a+)+$/X/gi", as, as},
      // Deep recursion: each repetition of the group nests one level.
      {"s/^(a(?1)?)$/X/", std::string(200000, 'a'), std::string(200000, 'a')},
      // A recursion of the whole pattern at the position it started from.
      {"s/:s%|\\g<0>$/X/", "a", "a"},
      {"s/x|(?R)/X/g", "x", "X"},
      // With "g", what was replaced before the search that gave up stays so.
      {"s/^x|(\\w+\\s?)*$/y/g", "x " + words, "y " + words},
  };
  ExpectAll(std::begin(cases), std::end(cases));
}

// Matching works on characters, so a current text that is not UTF-8 is
// refused before any search (searching such text made a global substitution
// quadratic), and the same value serves valid texts afterwards.
TEST(ResolveRegexTransform, CurrentTextThatIsNotUtf8IsRefused) {
  auto read = ResolvableValue::Read(std::string("s/./X/g"));
  auto& value = std::get<ResolvableValue>(read);
  const std::string broken[] = {
      "a\xFF"
      "b",
      "\xE3\x80"
      "b",
      "\xC3", "\xED\xA0\x80"};  // an encoded surrogate
  for (const std::string& text : broken) {
    const auto failure = test_support::RaisedFailure([&] { value.Resolve(text); });
    ASSERT_TRUE(failure) << text;
    EXPECT_EQ(failure->kind, FailureKind::kValueRefused);
    EXPECT_EQ(failure->detail, "the text '" + text + "' is not valid UTF-8, so no expression is applied to it");
  }
  EXPECT_EQ(value.Resolve("ab한"), "XXX");
  // A long text is named by its beginning, cut on a character boundary.
  const std::string long_text = std::string(199, 'a') + "한\xFF";
  const auto failure = test_support::RaisedFailure([&] { value.Resolve(long_text); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->detail,
            "the text '" + std::string(199, 'a') + "...' is not valid UTF-8, so no expression is applied to it");
}

}  // namespace
