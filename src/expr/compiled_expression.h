#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "expr/compiled_pattern.h"
#include "expr/replacement_template.h"
#include "expr/substitution_expression.h"
#include "util/entry_read_limit.h"
#include "util/failure.h"

// The longest outcome an expression may build. Every value ends up in a
// document, and no document longer than what can be read back is written,
// so a longer outcome could never be stored; it is refused while it is built
// instead of after it has taken gigabytes (a long value times "\g<0>").
inline constexpr std::size_t kMaxExpressionOutputBytes = kMaxEntryReadWhole;

// Appends text to a value being built (an expansion, a substitution's
// outcome); raises a Failure of kind kDocumentTooLarge, "the value would take
// more than {bound} bytes, so the document could not be read back", instead
// of passing kMaxExpressionOutputBytes.
void AppendWithinBound(std::string& out, std::string_view text);

// Matching works on characters, so a subject must be valid UTF-8: a Failure
// of kind kValueRefused, "the text '{text}' is not valid UTF-8, so no
// expression is applied to it" (a long text cut short), for one that is not.
std::optional<Failure> RefuseUnlessUtf8(std::string_view subject);

// An expression ready to apply: its pattern compiled and its replacement read
// against the pattern's groups, once, however often it is applied.
class CompiledExpression {
 public:
  // The compiled expression, or why it cannot be applied: a Failure of kind
  // kInvalidOption with the detail "invalid expression '{text}': pattern:
  // {reason}" or "...: replacement: {reason}", and no subject. Validity
  // depends only on the pattern and the replacement, never on the text
  // substituted in. Pattern and replacement are compiled in NFC (ToNfc);
  // the bytes that the expression marks as coming from a path are matched
  // literally (PatternSource) and inserted as they are (PrepareReplacement).
  static std::variant<CompiledExpression, Failure> Compile(const SubstitutionExpression& expression);

  // The subject with the first match, or with "g" every match, replaced; the
  // subject unchanged when nothing matches. A search that runs into the
  // engine's limits finds no match: with "g", the matches replaced before it
  // stay replaced and the rest of the subject is kept as it is. Raises a
  // Failure of kind kDocumentTooLarge as soon as the outcome would pass
  // kMaxExpressionOutputBytes (AppendWithinBound), and the Failure of
  // RefuseUnlessUtf8 before anything for a subject that is not UTF-8.
  std::string Apply(std::string_view subject);

 private:
  CompiledExpression(CompiledPattern pattern, ReplacementTemplate replacement, bool global)
      : pattern_(std::move(pattern)), replacement_(std::move(replacement)), global_(global) {}

  CompiledPattern pattern_;
  ReplacementTemplate replacement_;
  bool global_;
};
