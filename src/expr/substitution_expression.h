#pragma once

#include <optional>
#include <string>
#include <string_view>

// One s/pattern/replacement/flags expression, split but not yet checked:
// the pattern and replacement are only known to be valid once compiled.
struct SubstitutionExpression {
  std::string text;          // as written: from the opening "s" to the end of the value
  std::string pattern;       // at least one character
  std::string replacement;   // raw, before the "$" and backslash rules
  bool bIgnoreCase = false;  // flag "i"
  bool bGlobal = false;      // flag "g"
};

// A value that ends in ":s" + expression: the source is the text before the
// ":s" and is the subject of the substitution.
struct SuffixExpression {
  std::string source;
  SubstitutionExpression expression;
};

// Finds the last ":s" that opens an expression. nullopt when none does.
std::optional<SuffixExpression> FindSuffixExpression(std::string_view text);

// Reads a value that is, as a whole, an expression starting with "s".
// nullopt when the value is no such expression.
std::optional<SubstitutionExpression> ParsePrefixExpression(std::string_view text);
