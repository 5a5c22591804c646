#include "expr/replace_path_vars.h"

#include <string_view>
#include <utility>

#include "expr/compiled_expression.h"
#include "expr/nfc.h"

namespace {

void Append(MarkedText& out, std::string_view text, const std::vector<bool>& flags) {
  AppendWithinBound(out.text, text);
  out.from_path.insert(out.from_path.end(), flags.begin(), flags.end());
}

// Replaces every occurrence of token by the path value `raw` in NFC, left to
// right without overlaps; the inserted value is not searched again. A path
// is short, but an option may name it many thousand times, so the result is
// bounded as it grows. A text without the token is left as it is, and the
// value is not normalized for it.
MarkedText ReplaceAll(MarkedText text, std::string_view token, std::string_view raw) {
  if (text.text.find(token) == std::string::npos) return text;
  const std::string value = ToNfc(raw);
  MarkedText out;
  const std::vector<bool> value_flags(value.size(), true);
  std::size_t at = 0;
  for (std::size_t found = text.text.find(token); found != std::string::npos; found = text.text.find(token, at)) {
    Append(out, std::string_view(text.text).substr(at, found - at), text.FlagsOf(at, found - at));
    Append(out, value, value_flags);
    at = found + token.size();
  }
  Append(out, std::string_view(text.text).substr(at), text.FlagsOf(at, text.text.size() - at));
  return out;
}

}  // namespace

// The variables in their fixed order: each step works on the result of the
// one before, so a later token inside an inserted value is replaced too.
// Each value is inserted in NFC, whatever form the file system gave the name
// in; the path itself is left to the caller as it is.
MarkedText ReplacePathVars(std::string_view text, const PathParts& parts) {
  MarkedText out = ReplaceAll(MarkedText::Typed(text), "<filename>", parts.filename);
  out = ReplaceAll(std::move(out), "<currentfolder>", parts.currentfolder);
  out = ReplaceAll(std::move(out), "<parentfolder>", parts.parentfolder);
  out = ReplaceAll(std::move(out), "<fullpath>", parts.fullpath);
  return ReplaceAll(std::move(out), "<ext>", parts.ext);
}
