/*
 * Passes each expression's match outcome to the listener, under the innermost option scope's name;
 * outside a scope nothing is reported.
 */
#include "expr/applied_expressions.h"

#include <utility>

namespace {

// Only a view, so the option's text must outlive its scope.
std::string_view current_option;
ExpressionListener expression_listener;

}  // namespace

ExpressionOption::ExpressionOption(std::string_view option) : outer_(current_option) { current_option = option; }
ExpressionOption::~ExpressionOption() { current_option = outer_; }

void ListenToExpressions(ExpressionListener listener) { expression_listener = std::move(listener); }

void ExpressionApplied(bool matched) {
  if (expression_listener && !current_option.empty()) expression_listener(std::string(current_option), matched);
}
