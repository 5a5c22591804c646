#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "expr/compiled_expression.h"
#include "expr/substitution_expression.h"
#include "util/failure.h"

// The last expression compiled for one option, kept for the next archive.
// An option's expression is the same for every archive unless a path
// variable stands in its pattern or replacement, so a run normalizes and
// compiles it once, not once per archive: a long pattern or replacement
// costs its compilation once per run.
class ExpressionCache {
 public:
  // The compiled expression, reused when it is the one compiled last; the
  // Failure of CompiledExpression::Compile otherwise, which is not kept.
  std::variant<std::shared_ptr<CompiledExpression>, Failure> Compile(const SubstitutionExpression& expression);

  // How many times an expression was compiled, not reused.
  std::size_t Compilations() const { return compilations_; }

 private:
  std::optional<SubstitutionExpression> key_;
  std::shared_ptr<CompiledExpression> compiled_;
  std::size_t compilations_ = 0;
};
