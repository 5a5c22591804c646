#pragma once

#include <optional>
#include <string>
#include <variant>

#include "expr/expression_cache.h"
#include "expr/path_parts.h"
#include "expr/resolve_regex_transform.h"
#include "util/failure.h"

// One option's text as a run uses it for every archive: expanded against
// each archive's path (ReplacePathVars), its ":s" suffix applied and, for the
// title, writer and series, its prefix form compiled for the override step.
// Its expressions are compiled once per run unless a path variable stands in
// them (ExpressionCache).
//
// Text from a path is matched and inserted literally, so a folder's name
// never makes an expression invalid by what it holds. What a path still
// decides is where the expression is cut (a "/" that <fullpath> brings ends
// a pattern written with "/", a name can hold ":s"); an expression that is
// invalid only so fails that archive alone, while one that is invalid
// whatever the path is the option's failure, found before any archive.
class OptionExpression {
 public:
  // resolvable: the expanded value is read as a prefix expression too.
  OptionExpression(std::optional<std::string> text, bool resolvable);

  // True when the option holds an expression that no archive's path can
  // make valid: found by expanding it once with every path variable standing
  // for a character that no expression syntax gives a meaning to.
  bool IsInvalidWhateverThePath() const { return typed_failure_.has_value(); }

  // For such an option, its Failure as the archive with these parts shows it
  // ("invalid expression '{text}': ...", with the archive's own path values
  // in the text), of kind kInvalidOption.
  Failure TypedFailure(const PathParts& parts);

  struct Expanded {
    std::optional<std::string> value;  // the expanded value, its suffix applied
    ResolvableValue resolvable;        // the value for the override step
  };

  // The option's value for one archive. Absent stays absent and empty stays
  // empty. A Failure of kind kValueRefused, for this archive alone, when its
  // path makes an expression invalid or the text to substitute in is not
  // valid UTF-8. Raises the Failure of AppendWithinBound for a value that
  // would grow too long.
  std::variant<Expanded, Failure> Expand(const PathParts& parts);

  // Compilations made so far, suffix and prefix forms together.
  std::size_t Compilations() const { return suffix_cache_.Compilations() + prefix_cache_.Compilations(); }

 private:
  std::variant<Expanded, Failure> ExpandAs(const PathParts& parts, FailureKind kind);

  std::optional<std::string> text_;
  bool resolvable_;
  ExpressionCache suffix_cache_;
  ExpressionCache prefix_cache_;
  std::optional<Failure> typed_failure_;
};
