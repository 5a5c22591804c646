#include "expr/substitution_expression.h"

#include "expr/utf8_chars.h"

namespace {

constexpr auto npos = std::string_view::npos;

// Where the delimiter closes the pattern that starts at pattern_begin. The
// pattern's first character is taken whatever it is, the delimiter included;
// after that the first delimiter ends it (a backslash does not protect it).
std::size_t FindPatternEnd(std::string_view text, std::string_view delimiter, std::size_t pattern_begin) {
  if (pattern_begin >= text.size()) return npos;
  return FindChar(text, delimiter, pattern_begin + CharLength(text, pattern_begin));
}

bool IsFlagLetter(char c) { return c == 'i' || c == 'g'; }

// Splits what follows the pattern's closing delimiter into replacement and
// flags. The first delimiter after which only "i" and "g" follow ends the
// replacement; without one the closing delimiter was left out and the whole
// tail is replacement.
SubstitutionExpression SplitTail(std::string pattern, std::string_view tail, std::string_view delimiter) {
  if (!tail.empty() && tail.back() == '\n') tail.remove_suffix(1);

  std::size_t flags_begin = tail.size();
  while (flags_begin > 0 && IsFlagLetter(tail[flags_begin - 1])) --flags_begin;

  SubstitutionExpression expression;
  expression.pattern = std::move(pattern);
  expression.replacement = tail;
  for (std::size_t at = FindChar(tail, delimiter, 0); at != npos;
       at = FindChar(tail, delimiter, at + delimiter.size())) {
    if (at + delimiter.size() < flags_begin) continue;
    const std::string_view flags = tail.substr(at + delimiter.size());
    expression.replacement = tail.substr(0, at);
    expression.ignore_case = flags.find('i') != npos;
    expression.global = flags.find('g') != npos;
    break;
  }
  return expression;
}

// Reads delimiter, pattern and tail from delimiter_begin on, the "s" standing
// right before it; nullopt when the delimiter does not come back after the
// pattern's first character.
std::optional<SubstitutionExpression> ReadExpression(std::string_view text, std::size_t delimiter_begin) {
  if (delimiter_begin >= text.size()) return std::nullopt;
  const std::string_view delimiter = CharAt(text, delimiter_begin);
  const std::size_t pattern_begin = delimiter_begin + delimiter.size();
  const std::size_t pattern_end = FindPatternEnd(text, delimiter, pattern_begin);
  if (pattern_end == npos) return std::nullopt;
  std::string pattern(text.substr(pattern_begin, pattern_end - pattern_begin));
  SubstitutionExpression expression =
      SplitTail(std::move(pattern), text.substr(pattern_end + delimiter.size()), delimiter);
  expression.text = text.substr(delimiter_begin - 1);
  expression.pattern_at = pattern_begin;
  expression.replacement_at = pattern_end + delimiter.size();
  return expression;
}

}  // namespace

std::optional<SuffixExpression> FindSuffixExpression(std::string_view text) {
  // The last qualifying ":s" counts; earlier ones are plain text of the source.
  for (std::size_t at = text.rfind(":s"); at != npos; at = at == 0 ? npos : text.rfind(":s", at - 1)) {
    if (auto expression = ReadExpression(text, at + 2)) {
      return SuffixExpression{std::string(text.substr(0, at)), std::move(*expression)};
    }
  }
  return std::nullopt;
}

std::optional<SubstitutionExpression> ParsePrefixExpression(std::string_view text) {
  if (text.empty() || text.front() != 's') return std::nullopt;
  return ReadExpression(text, 1);
}

void MarkFromPath(SubstitutionExpression& expression, const MarkedText& read_from) {
  expression.pattern_from_path = read_from.FlagsOf(expression.pattern_at, expression.pattern.size());
  expression.replacement_from_path = read_from.FlagsOf(expression.replacement_at, expression.replacement.size());
}
