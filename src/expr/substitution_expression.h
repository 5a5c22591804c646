#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expr/marked_text.h"

// One s/pattern/replacement/flags expression, split but not yet checked:
// the pattern and replacement are only known to be valid once compiled.
struct SubstitutionExpression {
  std::string text;          // as written: from the opening "s" to the end of the value
  std::string pattern;       // at least one character
  std::string replacement;   // raw, before the "$" and backslash rules
  bool ignore_case = false;  // flag "i"
  bool global = false;       // flag "g"
  // Where pattern and replacement begin in the text the expression was read
  // from, and which of their bytes a path variable put there (empty: none).
  std::size_t pattern_at = 0;
  std::size_t replacement_at = 0;
  std::vector<bool> pattern_from_path;
  std::vector<bool> replacement_from_path;

  bool operator==(const SubstitutionExpression&) const = default;
};

// Marks the bytes of pattern and replacement that came from a path, read_from
// being the text that the expression was found in.
void MarkFromPath(SubstitutionExpression& expression, const MarkedText& read_from);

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
