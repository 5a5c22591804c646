#include "expr/compiled_expression.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "expr/applied_expressions.h"
#include "expr/literal_pattern.h"
#include "expr/nfc.h"
#include "expr/utf8_chars.h"
#include "util/text.h"

namespace {

Failure InvalidExpression(const SubstitutionExpression& expression, std::string_view part, const std::string& reason) {
  return Failure{FailureKind::kInvalidOption, "",
                 "invalid expression '" + expression.text + "': " + std::string(part) + ": " + reason};
}

// Collects the texts of all groups of the current match for the replacement.
void ReadMatchGroups(const CompiledPattern& pattern, std::string_view subject,
                     std::vector<std::optional<std::string_view>>& groups) {
  groups.assign(pattern.GroupCount() + 1, std::nullopt);
  for (std::uint32_t number = 0; number < groups.size(); ++number) {
    if (const auto span = pattern.Group(number); span && span->begin <= span->end) {
      groups[number] = subject.substr(span->begin, span->end - span->begin);
    }
  }
}

// Typed text is brought to NFC run by run; text from a path was inserted in
// NFC already.
MarkedText TypedInNfc(std::string_view text, const std::vector<bool>& flags) {
  MarkedText out;
  ForEachRun(text, flags, [&](std::string_view run, bool from_path) {
    const std::string normalized = from_path ? std::string(run) : ToNfc(run);
    out.text += normalized;
    out.from_path.insert(out.from_path.end(), normalized.size(), from_path);
  });
  return out;
}

// Enough of a value to recognise it by in a failure line.
constexpr std::size_t kShownValueBytes = 200;

std::string ShownValue(std::string_view value) {
  if (value.size() <= kShownValueBytes) return std::string(value);
  std::size_t end = 0;
  while (end + CharLength(value, end) <= kShownValueBytes) end += CharLength(value, end);
  return std::string(value.substr(0, end)) + "...";
}

[[noreturn]] void FailOutputTooLarge() {
  RaiseFailure(FailureKind::kDocumentTooLarge, "",
               "the value would take more than " + std::to_string(kMaxExpressionOutputBytes) +
                   " bytes, so the document could not be read back");
}

}  // namespace

void AppendWithinBound(std::string& out, std::string_view text) {
  if (text.size() > kMaxExpressionOutputBytes - std::min(out.size(), kMaxExpressionOutputBytes)) FailOutputTooLarge();
  out.append(text);
}

std::variant<CompiledExpression, Failure> CompiledExpression::Compile(const SubstitutionExpression& expression) {
  std::string error;
  // Typed text is composed (NFC) and so are the path values: a pattern that
  // came decomposed, pasted from a file name, is brought to the same form.
  const MarkedText pattern_text = TypedInNfc(expression.pattern, expression.pattern_from_path);
  auto pattern = CompiledPattern::Compile(PatternSource(pattern_text), expression.ignore_case, &error);
  if (!pattern) return InvalidExpression(expression, "pattern", error);
  const MarkedText replacement_text = TypedInNfc(expression.replacement, expression.replacement_from_path);
  auto replacement = PrepareReplacement(replacement_text, pattern->Groups(), &error);
  if (!replacement) return InvalidExpression(expression, "replacement", error);
  return CompiledExpression(std::move(*pattern), std::move(*replacement), expression.global);
}

std::optional<Failure> RefuseUnlessUtf8(std::string_view subject) {
  if (IsValidUtf8(subject)) return std::nullopt;
  return Failure{FailureKind::kValueRefused, "",
                 "the text '" + ShownValue(subject) + "' is not valid UTF-8, so no expression is applied to it"};
}

std::string CompiledExpression::Apply(std::string_view subject) {
  if (auto refused = RefuseUnlessUtf8(subject)) RaiseFailure(std::move(*refused));
  std::string out;
  std::vector<std::optional<std::string_view>> groups;
  std::size_t copied = 0;  // subject before this offset is already in out
  std::size_t offset = 0;
  bool after_empty = false;
  bool matched = false;
  while (true) {
    const MatchResult result = pattern_.Match(subject, offset, after_empty);
    const auto whole = result == MatchResult::kMatch ? pattern_.Group(0) : std::nullopt;
    // A match reported backwards or before the search start cannot be
    // spliced into the output; the engine does not produce one.
    if (whole && (whole->begin > whole->end || whole->begin < offset)) {
      throw std::logic_error("the regular expression engine reported a match out of order");
    }
    const bool repeated_empty = whole && after_empty && whole->end == offset;
    if (!whole || repeated_empty) {
      // After an empty match only a non-empty match may start at the same
      // place; without one the search moves on by one character.
      if (!after_empty || offset >= subject.size()) break;
      offset += CharLength(subject, offset);
      after_empty = false;
      continue;
    }

    matched = true;
    AppendWithinBound(out, subject.substr(copied, whole->begin - copied));
    ReadMatchGroups(pattern_, subject, groups);
    if (!AppendReplacement(out, replacement_, groups, kMaxExpressionOutputBytes)) FailOutputTooLarge();
    copied = whole->end;
    if (!global_) break;
    after_empty = whole->begin == whole->end;
    offset = whole->end;
  }
  AppendWithinBound(out, subject.substr(copied));
  ExpressionApplied(matched);
  return out;
}
