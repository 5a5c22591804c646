#include "expr/regex_substitute.h"

#include <vector>

#include "expr/compiled_pattern.h"
#include "expr/replacement_template.h"
#include "expr/utf8_chars.h"

namespace {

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

}  // namespace

std::optional<std::string> RegexSubstitute(const SubstitutionExpression& expression, std::string_view subject) {
  auto pattern = CompiledPattern::Compile(expression.pattern, expression.bIgnoreCase);
  if (!pattern) return std::nullopt;
  const auto replacement = PrepareReplacement(expression.replacement, pattern->Groups());
  if (!replacement) return std::nullopt;

  std::string out;
  std::vector<std::optional<std::string_view>> groups;
  std::size_t copied = 0;  // subject before this offset is already in out
  std::size_t offset = 0;
  bool after_empty = false;
  while (true) {
    const MatchResult result = pattern->Match(subject, offset, after_empty);
    const auto whole = result == MatchResult::kMatch ? pattern->Group(0) : std::nullopt;
    // A match reported backwards or before the search start cannot be
    // spliced into the output; the engine does not produce one.
    if (whole && (whole->begin > whole->end || whole->begin < offset)) return std::nullopt;
    const bool repeated_empty = whole && after_empty && whole->end == offset;
    if (!whole || repeated_empty) {
      // After an empty match only a non-empty match may start at the same
      // place; without one the search moves on by one character.
      if (!after_empty || offset >= subject.size()) break;
      offset += CharLength(subject, offset);
      after_empty = false;
      continue;
    }

    out.append(subject.substr(copied, whole->begin - copied));
    ReadMatchGroups(*pattern, subject, groups);
    AppendReplacement(out, *replacement, groups);
    copied = whole->end;
    if (!expression.bGlobal) break;
    after_empty = whole->begin == whole->end;
    offset = whole->end;
  }
  out.append(subject.substr(copied));
  return out;
}
