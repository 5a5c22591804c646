#pragma once

#include <optional>
#include <string>
#include <variant>

#include "expr/compiled_expression.h"
#include "util/failure.h"

// An expanded value as the override step uses it: a value in the prefix form
// s/pattern/replacement/flags, compiled once and applied to an element's
// current text, or any other value, which comes back unchanged.
class ResolvableValue {
 public:
  // The value read; the Failure of CompiledExpression::Compile when it is a
  // prefix expression that is invalid.
  static std::variant<ResolvableValue, Failure> Read(const std::optional<std::string>& text);

  // Absent stays absent and empty stays empty; a prefix expression gives the
  // outcome of its substitution on current_value (which may raise the
  // Failure of CompiledExpression::Apply); any other value comes back.
  std::optional<std::string> Resolve(const std::string& current_value);

 private:
  explicit ResolvableValue(std::optional<std::string> text) : text_(std::move(text)) {}

  std::optional<std::string> text_;
  std::optional<CompiledExpression> expression_;
};
