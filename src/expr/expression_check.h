#pragma once

#include <optional>
#include <string>

#include "expr/substitution_expression.h"

// Why an expression cannot be applied: the engine refuses its pattern, or its
// replacement is invalid for that pattern. Validity depends only on the
// pattern and the replacement, never on the text substituted in, so one
// check before any archive is touched stands for every later use. nullopt
// when the expression is valid.
std::optional<std::string> ExpressionError(const SubstitutionExpression& expression);

// An invalid expression met in a value: its text as written, from the "s"
// that opens it to the end of the value, and the reason.
struct InvalidExpression {
  std::string expression;
  std::string reason;
};

// The suffix expression that ExpandPathVars applies to `text` for the archive
// `filepath`, when it is invalid. Path variables are replaced first, so the
// same option can be valid for one archive and not for another.
std::optional<InvalidExpression> FindInvalidSuffixExpression(const std::optional<std::string>& text,
                                                             const std::string& filepath);

// The prefix expression that ResolveRegexTransform applies for the expanded
// value `text`, when it is invalid.
std::optional<InvalidExpression> FindInvalidPrefixExpression(const std::optional<std::string>& text);
