/*
 * Reads a value once, compiling it if it has the prefix form, so that repeated Resolve calls reuse
 * the compiled expression or return the stored text.
 */
#include "expr/resolve_regex_transform.h"

#include "expr/substitution_expression.h"

std::variant<ResolvableValue, Failure> ResolvableValue::Read(const std::optional<std::string>& text) {
  if (!text || text->empty()) return Plain(text);
  const auto expression = ParsePrefixExpression(*text);
  if (!expression) return Plain(text);
  auto compiled = CompiledExpression::Compile(*expression);
  if (auto* failure = std::get_if<Failure>(&compiled)) return std::move(*failure);
  return Compiled(*text, std::make_shared<CompiledExpression>(std::move(std::get<CompiledExpression>(compiled))));
}

std::optional<std::string> ResolvableValue::Resolve(const std::string& current_value) {
  // Without a compiled expression, current_value plays no part.
  if (!expression_) return text_;
  return expression_->Apply(current_value);
}
