#pragma once

#include <memory>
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
  // The value read, all of it typed; the Failure of
  // CompiledExpression::Compile when it is a prefix expression that is
  // invalid.
  static std::variant<ResolvableValue, Failure> Read(const std::optional<std::string>& text);

  // A value that is no prefix expression.
  static ResolvableValue Plain(std::optional<std::string> text) { return ResolvableValue(std::move(text), nullptr); }
  // A prefix expression already compiled; copies share it.
  static ResolvableValue Compiled(std::string text, std::shared_ptr<CompiledExpression> expression) {
    return ResolvableValue(std::move(text), std::move(expression));
  }

  // Absent stays absent and empty stays empty; a prefix expression gives the
  // outcome of its substitution on current_value (which may raise the
  // Failure of CompiledExpression::Apply); any other value comes back.
  std::optional<std::string> Resolve(const std::string& current_value);

 private:
  ResolvableValue(std::optional<std::string> text, std::shared_ptr<CompiledExpression> expression)
      : text_(std::move(text)), expression_(std::move(expression)) {}

  std::optional<std::string> text_;
  std::shared_ptr<CompiledExpression> expression_;
};
