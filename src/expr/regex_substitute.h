#pragma once

#include "expr/substitution_expression.h"

#include <optional>
#include <string>
#include <string_view>

namespace expr {

// Applies the expression to subject: the first match, or with "g" every
// match, replaced by the prepared replacement; the subject unchanged when
// nothing matches. nullopt when the pattern or the replacement is invalid,
// a search runs into the engine's limits counting as an invalid pattern.
std::optional<std::string> RegexSubstitute(const SubstitutionExpression& expression, std::string_view subject);

}  // namespace expr
