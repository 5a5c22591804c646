#include "expr/expand_path_vars.h"

#include <string_view>

#include "expr/compiled_expression.h"
#include "expr/nfc.h"
#include "expr/path_parts.h"
#include "expr/substitution_expression.h"

namespace {

// Replaces every occurrence of token, left to right without overlaps; the
// inserted value is not searched again. A path is short, but an option may
// name it many thousand times, so the result is bounded as it grows.
std::string ReplaceAll(std::string_view text, std::string_view token, std::string_view value) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t found = text.find(token); found != std::string_view::npos; found = text.find(token, at)) {
    AppendWithinBound(out, text.substr(at, found - at));
    AppendWithinBound(out, value);
    at = found + token.size();
  }
  AppendWithinBound(out, text.substr(at));
  return out;
}

}  // namespace

// The variables in their fixed order: each step works on the result of the
// one before, so a later token inside an inserted value is replaced too.
// Each value is inserted in NFC, whatever form the file system gave the name
// in; the path itself is left to the caller as it is.
std::string ReplacePathVars(std::string_view text, std::string_view filepath) {
  const PathParts parts = GetPathParts(filepath);
  std::string out = ReplaceAll(text, "<filename>", ToNfc(parts.filename));
  out = ReplaceAll(out, "<currentfolder>", ToNfc(parts.currentfolder));
  out = ReplaceAll(out, "<parentfolder>", ToNfc(parts.parentfolder));
  out = ReplaceAll(out, "<fullpath>", ToNfc(parts.fullpath));
  return ReplaceAll(out, "<ext>", ToNfc(parts.ext));
}

std::variant<std::optional<std::string>, Failure> ExpandPathVars(const std::optional<std::string>& text,
                                                                 const std::string& filepath) {
  if (!text || text->empty()) return text;
  std::string expanded = ReplacePathVars(*text, filepath);
  const auto suffix = FindSuffixExpression(expanded);
  if (!suffix) return std::optional<std::string>(std::move(expanded));
  auto compiled = CompiledExpression::Compile(suffix->expression);
  if (auto* failure = std::get_if<Failure>(&compiled)) return std::move(*failure);
  return std::optional<std::string>(std::get<CompiledExpression>(compiled).Apply(suffix->source));
}
