#include "expr/resolve_regex_transform.h"

#include "expr/regex_substitute.h"
#include "expr/substitution_expression.h"

std::optional<std::string> ResolveRegexTransform(const std::optional<std::string>& text,
                                                 const std::string& current_value) {
  if (!text || text->empty()) return text;
  const auto expression = ParsePrefixExpression(*text);
  if (!expression) return text;
  // An invalid pattern or replacement gives the expression itself, which
  // the caller then writes as the element's text.
  auto outcome = RegexSubstitute(*expression, current_value);
  return outcome ? std::move(outcome) : text;
}
