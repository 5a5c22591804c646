#include "expr/compiled_expression.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "expr/expand_path_vars.h"
#include "expr/resolve_regex_transform.h"
#include "support/raised_failure.h"

namespace {

struct Case {
  std::string value;
  std::optional<std::string> expression;  // nullopt: nothing invalid
  std::string reason;                     // its beginning is enough
  FailureKind kind = FailureKind::kInvalidOption;
};

template <typename Value>
void ExpectFound(const std::variant<Value, Failure>& result, const Case& c) {
  const Failure* found = std::get_if<Failure>(&result);
  ASSERT_EQ(found != nullptr, c.expression.has_value()) << c.value << (found ? ": " + found->detail : "");
  if (!found) return;
  EXPECT_EQ(found->kind, c.kind) << c.value;
  EXPECT_EQ(found->subject, "");
  const std::string opening = "invalid expression '" + *c.expression + "': ";
  EXPECT_EQ(found->detail.rfind(opening + c.reason, 0), 0u) << c.value << ": " << found->detail;
}

// One compile tells whether an expression can be applied, and why not.
TEST(CompiledExpression, PrefixPatternOrReplacementRefused) {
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
  for (const auto& c : cases) ExpectFound(ResolvableValue::Read(c.value), c);
  EXPECT_TRUE(std::holds_alternative<ResolvableValue>(ResolvableValue::Read(std::nullopt)));
}

TEST(CompiledExpression, SuffixCheckedAfterThePathVariables) {
  const std::string path = "lib/Vol (1/바람의 검객 01권.cbz";
  const Case cases[] = {
      {"<filename>:s/(\\d+권/$1/", "s/(\\d+권/$1/", "pattern: missing closing parenthesis"},
      {"x:s/a/\\q/g", "s/a/\\q/g", "replacement: unknown escape \\q"},
      // A folder name's parenthesis is matched literally.
      {"<filename>:s/<currentfolder>//", std::nullopt, ""},
      // What a path still decides is where the pattern ends: the "/" of
      // <fullpath> leaves "(" without its ")", for this path alone.
      {"x:s/(<fullpath>)//", "s/(lib/Vol (1/바람의 검객 01권.cbz)//", "pattern: missing closing parenthesis",
       FailureKind::kValueRefused},
      {"x:s|(<fullpath>)||", std::nullopt, ""},
      // Typed text stays invalid whatever the path gives.
      {"<filename>:s/<currentfolder>(//", "s/Vol (1(//", "pattern: missing closing parenthesis"},
      {"<filename>:s/<currentfolder>/\\q/", "s/Vol (1/\\q/", "replacement: unknown escape \\q"},
      // Only the last ":s" counts; an earlier one is text of the source.
      {"a:s/(/x/:s/b/c/", std::nullopt, ""},
      {"<filename>:s/.*?(\\d+)권$/$1/", std::nullopt, ""},
      {"Re:start", std::nullopt, ""},
      {"x:s/a", std::nullopt, ""},
      {"s/(/x/", std::nullopt, ""},  // the prefix form is not looked at here
  };
  for (const auto& c : cases) ExpectFound(ExpandPathVars(c.value, path), c);
  ExpectFound(ExpandPathVars(std::nullopt, path), {"absent", std::nullopt, ""});
  ExpectFound(ExpandPathVars(std::string(), path), {"empty", std::nullopt, ""});
}

CompiledExpression CompileValid(const std::string& prefix_expression) {
  auto compiled = CompiledExpression::Compile(*ParsePrefixExpression(prefix_expression));
  if (auto* failure = std::get_if<Failure>(&compiled)) ADD_FAILURE() << failure->detail;
  return std::move(std::get<CompiledExpression>(compiled));
}

// An outcome that could never be stored is refused while it is built, be it
// many matches that each add a little, one match whose replacement repeats a
// long group, or one literal that pushes the outcome over at the end.
TEST(CompiledExpression, OutcomeBoundedWhileItIsBuilt) {
  const std::size_t limit = kMaxExpressionOutputBytes;
  const std::string half(limit / 2, 'a');
  struct BoundCase {
    std::string expression;
    std::string subject;
    bool refused;
  };
  const BoundCase cases[] = {
      {"s/a/aa/g", half, false},            // exactly the limit
      {"s/a/aa/g", half + "a", true},       // one byte over
      {"s/.*/\\g<0>\\g<0>x/", half, true},  // one match, refused inside its replacement
      {"s/$/x/", std::string(limit, 'b'), true},
      {"s/q/x/", std::string(limit, 'b'), false},
  };
  for (const auto& c : cases) {
    CompiledExpression compiled = CompileValid(c.expression);
    if (c.refused) {
      const auto failure = test_support::RaisedFailure([&] { compiled.Apply(c.subject); });
      ASSERT_TRUE(failure) << c.expression;
      EXPECT_EQ(failure->kind, FailureKind::kDocumentTooLarge) << c.expression;
      EXPECT_EQ(failure->detail, "the value would take more than " + std::to_string(limit) +
                                     " bytes, so the document could not be read back");
    } else {
      EXPECT_NO_THROW(EXPECT_LE(compiled.Apply(c.subject).size(), limit)) << c.expression;
    }
  }
}

// The path variables are bounded as they are inserted too: an option of
// 42,000 bytes that names a 4,000-byte path 4,200 times.
TEST(CompiledExpression, ExpansionBoundedWhileItIsBuilt) {
  std::string many;
  for (int i = 0; i < 4200; ++i) many += "<fullpath>";
  const auto failure = test_support::RaisedFailure([&] { ExpandPathVars(many, std::string(4000, 'p')); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, FailureKind::kDocumentTooLarge);
  const auto fits = ExpandPathVars(many, std::string(3000, 'p'));
  EXPECT_EQ(std::get<std::optional<std::string>>(fits)->size(), 4200u * 3000u);
}

// A subject that is not valid UTF-8 is refused before any search, and the
// same compiled expression serves the next subject.
TEST(CompiledExpression, SubjectsThatAreNotUtf8AreRefused) {
  CompiledExpression compiled = CompileValid("s/(?<=a)./X/g");
  EXPECT_EQ(compiled.Apply("ab한"), "aX한");
  const auto failure = test_support::RaisedFailure([&] {
    compiled.Apply(
        "a\xFF"
        "ab");
  });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, FailureKind::kValueRefused);
  EXPECT_EQ(compiled.Apply("aba"), "aXa");
}

}  // namespace
