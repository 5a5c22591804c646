#include "expr/expression_cache.h"

namespace {

// Where the expression stood in its value does not matter, only what it says
// and which of its bytes came from a path.
bool SameExpression(const SubstitutionExpression& a, const SubstitutionExpression& b) {
  return a.pattern == b.pattern && a.replacement == b.replacement && a.ignore_case == b.ignore_case &&
         a.global == b.global && a.pattern_from_path == b.pattern_from_path &&
         a.replacement_from_path == b.replacement_from_path && a.text == b.text;
}

}  // namespace

std::variant<std::shared_ptr<CompiledExpression>, Failure> ExpressionCache::Compile(
    const SubstitutionExpression& expression) {
  if (key_ && compiled_ && SameExpression(*key_, expression)) return compiled_;
  ++compilations_;
  auto compiled = CompiledExpression::Compile(expression);
  if (auto* failure = std::get_if<Failure>(&compiled)) return std::move(*failure);
  key_ = expression;
  compiled_ = std::make_shared<CompiledExpression>(std::move(std::get<CompiledExpression>(compiled)));
  return compiled_;
}
