// Text that a path variable inserts into an expression is matched and
// inserted literally, whatever it holds and wherever it stands.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "expr/expand_path_vars.h"
#include "expr/option_expression.h"
#include "expr/path_parts.h"

namespace {

struct Case {
  std::string text;
  std::string filepath;
  std::string expected;  // "refused" for a Failure
};

std::string Expanded(const std::string& text, const std::string& filepath) {
  auto expanded = ExpandPathVars(text, filepath);
  if (const auto* failure = std::get_if<Failure>(&expanded)) return "refused: " + failure->detail;
  return *std::get<std::optional<std::string>>(expanded);
}

TEST(LiteralPathText, PatternsMatchFolderNamesAsTheyAre) {
  const Case cases[] = {
      // The two folders that once ended a run or never matched themselves.
      {"<filename>:s/<currentfolder> - //", "lib/Bad (/Bad ( - 01.cbz", "01"},
      {"<filename>:s/<currentfolder> - //", "lib/Foo (2019)/Foo (2019) - 01.cbz", "01"},
      {"<filename>:s/^<currentfolder>$/X/", "lib/a.c/abc.cbz", "abc"},  // the dot is no wildcard
      // Quoting cannot be ended by the name: \E, a backslash at its end, \Q.
      {"<filename>:s/<currentfolder>//", "lib/a\\Eb(/xa\\Eb(y.cbz", "xy"},
      {"<filename>:s/<currentfolder>x//", "lib/a\\/a\\xy.cbz", "y"},
      {"<filename>:s/<currentfolder>//", "lib/\\Q(/-\\Q(-.cbz", "--"},
      // Inside a character class, and in extended mode, where blanks and "#"
      // are otherwise syntax.
      {"<filename>:s/[<currentfolder>]/_/g", "lib/]^-a/a-b^c].cbz", "__b_c_"},
      {"<filename>:s/(?x)<currentfolder>/_/", "lib/a #b/xa #by.cbz", "x_y"},
      // A line feed in a name does not end an extended-mode comment early.
      {"<filename>:s/(?x)a# <currentfolder>\n/_/", "lib/b\n(/xay.cbz", "x_y"},
      // Inside a typed \Q...\E the name stays literal, \E in it included.
      {"<filename>:s/\\Q<currentfolder>\\E//", "lib/(\\E)/x(\\E)y.cbz", "xy"},
      {"<filename>:s/\\Q\\<currentfolder>\\E//", "lib/E(/x\\E(y.cbz", "xy"},
      // A typed backslash before the name has nothing typed to escape.
      {"<filename>:s/\\<currentfolder>//", "lib/(a/x(ay.cbz", "xy"},
      {"<filename>:s/\\<currentfolder>//", "lib/B/xBy.cbz", "xy"},
      // Case-insensitive matching still applies to it.
      {"<filename>:s/<currentfolder>//i", "lib/Foo (/xfoo (y.cbz", "xy"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expanded(c.text, c.filepath), c.expected) << c.text << " for " << c.filepath;
}

TEST(LiteralPathText, ReplacementsInsertFolderNamesAsTheyAre) {
  const Case cases[] = {
      {"<filename>:s/^/<currentfolder> /", "lib/Deals $1/v.cbz", "Deals $1 v"},
      {"<filename>:s/^/<currentfolder> /", "lib/a\\q\\1\\g<x>/v.cbz", "a\\q\\1\\g<x> v"},
      {"<filename>:s/(v)/$<currentfolder>$1/", "lib/2/v.cbz", "$2v"},  // "$" typed, digit from the path
      // A typed backslash before the name stands for itself.
      {"<filename>:s/^/\\<currentfolder>/", "lib/q/v.cbz", "\\qv"},
      // Typed escapes around it keep their meaning.
      {"<filename>:s/(v)/<currentfolder>\\1\\t/", "lib/$1/v.cbz", "$1v\t"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expanded(c.text, c.filepath), c.expected) << c.text << " for " << c.filepath;
}

// An expression that only a path makes invalid is that path's failure; one
// that is invalid whatever the path is the option's, found before any path
// and told with the path's values in it.
TEST(OptionExpression, InvalidForEveryPathOrForOneAlone) {
  struct KindCase {
    std::string text;
    std::string filepath;
    std::optional<FailureKind> kind;  // nullopt: valid
    std::string detail;
  };
  const KindCase cases[] = {
      {"<filename>:s/(//", "a/b.cbz", FailureKind::kInvalidOption,
       "invalid expression 's/(//': pattern: missing closing parenthesis at the end of the pattern"},
      {"<filename>:s/<currentfolder>[//", "Bad (/b.cbz", FailureKind::kInvalidOption,
       "invalid expression 's/Bad ([//': pattern: missing terminating ]"},
      {"x:s/(<fullpath>)//", "a/b.cbz", FailureKind::kValueRefused,
       "invalid expression 's/(a/b.cbz)//': pattern: missing closing parenthesis"},
      {"x:s/(<fullpath>)//", "b.cbz", std::nullopt, ""},
      // A name can bring a ":s" of its own, but its pattern is literal too.
      {"<currentfolder>", "a:sx(x/b.cbz", std::nullopt, ""},
      {"<filename>:s/<currentfolder>/_/", "Bad (/Bad (.cbz", std::nullopt, ""},
  };
  for (const KindCase& c : cases) {
    OptionExpression option(c.text, /*resolvable=*/false);
    const PathParts parts = GetPathParts(c.filepath);
    std::optional<Failure> failure;
    if (option.IsInvalidWhateverThePath()) {
      failure = option.TypedFailure(parts);
    } else if (auto expanded = option.Expand(parts); std::holds_alternative<Failure>(expanded)) {
      failure = std::get<Failure>(expanded);
    }
    ASSERT_EQ(failure.has_value(), c.kind.has_value()) << c.text << (failure ? ": " + failure->detail : "");
    if (!failure) continue;
    EXPECT_EQ(failure->kind, *c.kind) << c.text;
    EXPECT_EQ(failure->detail.rfind(c.detail, 0), 0u) << c.text << ": " << failure->detail;
  }
}

// The prefix form read from an expanded value keeps the path's text literal
// as well: "s/<currentfolder> - //" on a title.
TEST(OptionExpression, PrefixFormKeepsPathTextLiteral) {
  OptionExpression option(std::string("s/<currentfolder> - //"), /*resolvable=*/true);
  ASSERT_FALSE(option.IsInvalidWhateverThePath());
  auto expanded = option.Expand(GetPathParts("lib/Foo (2019)/v.cbz"));
  ASSERT_TRUE(std::holds_alternative<OptionExpression::Expanded>(expanded));
  auto& value = std::get<OptionExpression::Expanded>(expanded);
  EXPECT_EQ(value.value, "s/Foo (2019) - //");
  EXPECT_EQ(value.resolvable.Resolve("Foo (2019) - Chapter 1"), "Chapter 1");
}

// An expression without a path variable in it is compiled once for any
// number of archives; one with a path variable in it, once per new path.
TEST(OptionExpression, CompiledOncePerRunUnlessAPathStandsInIt) {
  struct CountCase {
    std::string text;
    bool resolvable;
    std::size_t compilations;  // over the three archives below
  };
  const CountCase cases[] = {
      {"<filename>:s/_/ /g", false, 1},
      {"s/^\\[[^\\]]*\\] *//", true, 1},
      {"<filename>:s/<currentfolder> - //", false, 3},
      {"s/<currentfolder>//", true, 3},
      {"plain", true, 0},
  };
  for (const CountCase& c : cases) {
    OptionExpression option(c.text, c.resolvable);
    const std::size_t before = option.Compilations();  // the check with stand-ins
    for (const char* path : {"A/a_1.cbz", "B/b_2.cbz", "C/c_3.cbz"}) {
      ASSERT_TRUE(std::holds_alternative<OptionExpression::Expanded>(option.Expand(GetPathParts(path)))) << c.text;
    }
    const std::size_t typed_only = c.compilations == 1 ? 0 : c.compilations;
    EXPECT_EQ(option.Compilations() - before, typed_only) << c.text;
  }
}

}  // namespace
