#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "expr/substitution_expression.h"

// Applies the expression to subject: the first match, or with "g" every
// match, replaced by the prepared replacement; the subject unchanged when
// nothing matches. nullopt when the pattern or the replacement is invalid.
// A search that runs into the engine's limits finds no match: with "g", the
// matches replaced before it stay replaced and the rest of the subject is
// kept as it is.
std::optional<std::string> RegexSubstitute(const SubstitutionExpression& expression, std::string_view subject);
