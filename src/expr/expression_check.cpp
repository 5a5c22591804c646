/*
 * Tests substitution expressions by compiling them, with no substitution made: two finders look
 * for an expression in an option's text, one after replacing path variables and the other in the
 * text as it stands, and pass it to a shared check that gives the reason for a refusal.
 */
#include "expr/expression_check.h"

#include "expr/compiled_pattern.h"
#include "expr/expand_path_vars.h"
#include "expr/replacement_template.h"

namespace {

std::optional<InvalidExpression> Invalid(const SubstitutionExpression& expression) {
  auto reason = ExpressionError(expression);
  if (!reason) return std::nullopt;
  return InvalidExpression{expression.text, std::move(*reason)};
}

}  // namespace

std::optional<std::string> ExpressionError(const SubstitutionExpression& expression) {
  std::string error;
  const auto pattern = CompiledPattern::Compile(expression.pattern, expression.bIgnoreCase, &error);
  if (!pattern) return "pattern: " + error;
  // The replacement is read against the pattern's groups, so it comes second; when both halves are
  // bad, only the pattern's reason is reported.
  if (!PrepareReplacement(expression.replacement, pattern->Groups(), &error)) return "replacement: " + error;
  return std::nullopt;
}

std::optional<InvalidExpression> FindInvalidSuffixExpression(const std::optional<std::string>& text,
                                                             const std::string& filepath) {
  if (!text || text->empty()) return std::nullopt;
  const auto suffix = FindSuffixExpression(ReplacePathVars(*text, filepath));
  return suffix ? Invalid(suffix->expression) : std::nullopt;
}

std::optional<InvalidExpression> FindInvalidPrefixExpression(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  const auto expression = ParsePrefixExpression(*text);
  return expression ? Invalid(*expression) : std::nullopt;
}
