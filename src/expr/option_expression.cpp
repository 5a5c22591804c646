#include "expr/option_expression.h"

#include <utility>

#include "expr/replace_path_vars.h"
#include "expr/substitution_expression.h"

namespace {

// U+E000, a private-use character: in a pattern and in a replacement it is
// an ordinary character, and a path hardly ever holds it.
constexpr std::string_view kStandIn = "\xEE\x80\x80";

PathParts StandInParts() {
  const std::string stand_in(kStandIn);
  return PathParts{stand_in, stand_in, stand_in, stand_in, stand_in};
}

Failure WithKind(Failure failure, FailureKind kind) {
  failure.kind = kind;
  return failure;
}

// The suffix expression's outcome. Where its source held text from a path,
// a replacement may have moved that text anywhere, so all of the outcome
// counts as coming from a path.
std::variant<MarkedText, Failure> ApplySuffix(const MarkedText& expanded, ExpressionCache& cache) {
  auto suffix = FindSuffixExpression(expanded.text);
  if (!suffix) return expanded;
  MarkFromPath(suffix->expression, expanded);
  auto compiled = cache.Compile(suffix->expression);
  if (auto* failure = std::get_if<Failure>(&compiled)) return std::move(*failure);
  if (auto refused = RefuseUnlessUtf8(suffix->source)) return std::move(*refused);
  std::string outcome = std::get<std::shared_ptr<CompiledExpression>>(compiled)->Apply(suffix->source);
  const bool from_path = expanded.FlagsOf(0, suffix->source.size()) != std::vector<bool>(suffix->source.size());
  std::vector<bool> flags(outcome.size(), from_path);
  return MarkedText{std::move(outcome), std::move(flags)};
}

std::variant<ResolvableValue, Failure> ReadPrefix(MarkedText value, ExpressionCache& cache) {
  auto prefix = ParsePrefixExpression(value.text);
  if (!prefix) return ResolvableValue::Plain(std::move(value.text));
  MarkFromPath(*prefix, value);
  auto compiled = cache.Compile(*prefix);
  if (auto* failure = std::get_if<Failure>(&compiled)) return std::move(*failure);
  return ResolvableValue::Compiled(std::move(value.text),
                                   std::move(std::get<std::shared_ptr<CompiledExpression>>(compiled)));
}

}  // namespace

OptionExpression::OptionExpression(std::optional<std::string> text, bool resolvable)
    : text_(std::move(text)), resolvable_(resolvable) {
  try {
    auto expanded = ExpandAs(StandInParts(), FailureKind::kInvalidOption);
    if (auto* failure = std::get_if<Failure>(&expanded)) typed_failure_ = std::move(*failure);
  } catch (const FailureError&) {
    // A value too long with the stand-in is told for the archive it is
    // too long for.
  }
}

Failure OptionExpression::TypedFailure(const PathParts& parts) {
  auto expanded = ExpandAs(parts, FailureKind::kInvalidOption);
  if (auto* failure = std::get_if<Failure>(&expanded)) return std::move(*failure);
  return typed_failure_.value_or(Failure{FailureKind::kInvalidOption, "", "no failure"});
}

std::variant<OptionExpression::Expanded, Failure> OptionExpression::Expand(const PathParts& parts) {
  return ExpandAs(parts, FailureKind::kValueRefused);
}

std::variant<OptionExpression::Expanded, Failure> OptionExpression::ExpandAs(const PathParts& parts, FailureKind kind) {
  if (!text_ || text_->empty()) return Expanded{text_, ResolvableValue::Plain(text_)};
  auto applied = ApplySuffix(ReplacePathVars(*text_, parts), suffix_cache_);
  if (auto* failure = std::get_if<Failure>(&applied)) return WithKind(std::move(*failure), kind);
  MarkedText& value = std::get<MarkedText>(applied);
  std::optional<std::string> text = value.text;
  if (!resolvable_) return Expanded{text, ResolvableValue::Plain(text)};
  auto resolvable = ReadPrefix(std::move(value), prefix_cache_);
  if (auto* failure = std::get_if<Failure>(&resolvable)) return WithKind(std::move(*failure), kind);
  return Expanded{std::move(text), std::move(std::get<ResolvableValue>(resolvable))};
}
