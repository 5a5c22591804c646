#include "expr/expand_path_vars.h"

#include <string_view>

#include "expr/path_parts.h"
#include "expr/regex_substitute.h"
#include "expr/substitution_expression.h"

namespace {

// Replaces every occurrence of token, left to right without overlaps; the
// inserted value is not searched again.
std::string ReplaceAll(std::string_view text, std::string_view token, std::string_view value) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t found = text.find(token); found != std::string_view::npos; found = text.find(token, at)) {
    out.append(text.substr(at, found - at));
    out.append(value);
    at = found + token.size();
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

// The variables in their fixed order: each step works on the result of the
// one before, so a later token inside an inserted value is replaced too.
std::string ReplacePathVars(std::string_view text, std::string_view filepath) {
  const PathParts parts = GetPathParts(filepath);
  std::string out = ReplaceAll(text, "<filename>", parts.filename);
  out = ReplaceAll(out, "<currentfolder>", parts.currentfolder);
  out = ReplaceAll(out, "<parentfolder>", parts.parentfolder);
  out = ReplaceAll(out, "<fullpath>", parts.fullpath);
  return ReplaceAll(out, "<ext>", parts.ext);
}

std::optional<std::string> ExpandPathVars(const std::optional<std::string>& text, const std::string& filepath) {
  if (!text || text->empty()) return text;
  std::string expanded = ReplacePathVars(*text, filepath);
  const auto suffix = FindSuffixExpression(expanded);
  if (!suffix) return expanded;
  // An invalid pattern or replacement leaves the expression in the value.
  auto outcome = RegexSubstitute(suffix->expression, suffix->source);
  return outcome ? std::move(*outcome) : std::move(expanded);
}
