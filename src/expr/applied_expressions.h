#pragma once

#include <functional>
#include <string>
#include <string_view>

// Which value option's expression is being applied, so that an expression
// whose pattern matches nothing can be told by option: a ":s" that leaves
// the whole file name as the value shows in a dry run's summary before
// anything is stored.
class ExpressionOption {
 public:
  explicit ExpressionOption(std::string_view option);
  ~ExpressionOption();
  ExpressionOption(const ExpressionOption&) = delete;
  ExpressionOption& operator=(const ExpressionOption&) = delete;

 private:
  std::string_view outer_;
};

// Receives the option of every expression applied, and whether its pattern
// matched, while a listener is set; none is set unless a run reports them.
using ExpressionListener = std::function<void(const std::string& option, bool matched)>;
void ListenToExpressions(ExpressionListener listener);

// Called by an expression once it is applied.
void ExpressionApplied(bool matched);
