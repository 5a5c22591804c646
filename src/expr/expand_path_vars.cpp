/*
 * Expands one value through a temporary OptionExpression, so nothing it compiles is reused by a
 * later call.
 */
#include "expr/expand_path_vars.h"

#include "expr/option_expression.h"

std::variant<std::optional<std::string>, Failure> ExpandPathVars(const std::optional<std::string>& text,
                                                                 const std::string& filepath) {
  OptionExpression option(text, /*resolvable=*/false);
  const PathParts parts = GetPathParts(filepath);
  // Has to come before Expand, which would label the same failure kValueRefused instead of
  // kInvalidOption.
  if (option.IsInvalidWhateverThePath()) return option.TypedFailure(parts);
  auto expanded = option.Expand(parts);
  if (auto* failure = std::get_if<Failure>(&expanded)) return std::move(*failure);
  return std::move(std::get<OptionExpression::Expanded>(expanded).value);
}
