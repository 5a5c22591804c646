/*
 * Compiles a prefix expression once in Read, so that Resolve can apply it to one current value
 * after another; other values keep only their text.
 */
#include "expr/resolve_regex_transform.h"

#include "expr/substitution_expression.h"

std::variant<ResolvableValue, Failure> ResolvableValue::Read(const std::optional<std::string>& text) {
  ResolvableValue value(text);
  if (!text || text->empty()) return value;
  const auto expression = ParsePrefixExpression(*text);
  if (!expression) return value;
  auto compiled = CompiledExpression::Compile(*expression);
  if (auto* failure = std::get_if<Failure>(&compiled)) return std::move(*failure);
  value.expression_.emplace(std::move(std::get<CompiledExpression>(compiled)));
  return value;
}

std::optional<std::string> ResolvableValue::Resolve(const std::string& current_value) {
  // Without a compiled expression, absent, empty and ordinary text all leave here.
  if (!expression_) return text_;
  return expression_->Apply(current_value);
}
