#include "expr/literal_pattern.h"

#include <string_view>

namespace {

// Follows typed text through the engine's \Q...\E quoting: `quoting` says
// whether the text so far leaves it open. True when the text ends in a
// backslash that would act on what comes next.
bool ScanTyped(std::string_view typed, bool& quoting) {
  for (std::size_t at = 0; at < typed.size(); ++at) {
    if (typed[at] != '\\') continue;
    if (at + 1 == typed.size()) return true;
    const char next = typed[at + 1];
    if (quoting) {
      // Within quoting only \E means anything; any other backslash is
      // itself, and the character after it is read anew.
      if (next == 'E') {
        quoting = false;
        ++at;
      }
      continue;
    }
    if (next == 'Q') quoting = true;
    ++at;
  }
  return false;
}

// Text from a path for use within \Q...\E: a backslash could end the
// quoting ("\E") and a line feed would end a comment of the extended mode
// that the quoting stands in, so both leave the quoting for their escaped
// forms and open it again.
std::string QuotedBody(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') {
      out += "\\E\\\\\\Q";
    } else if (c == '\n') {
      out += "\\E\\n\\Q";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string PatternSource(const MarkedText& pattern) {
  if (!pattern.AnyFromPath()) return pattern.text;
  std::string out;
  bool quoting = false;
  bool dangling_backslash = false;
  ForEachRun(pattern.text, pattern.from_path, [&](std::string_view run, bool from_path) {
    if (!from_path) {
      dangling_backslash = ScanTyped(run, quoting);
      out.append(run);
      return;
    }
    if (quoting) {
      // A typed backslash is itself here; closing and reopening the quoting
      // keeps it from making "\E" with the run's first character.
      if (dangling_backslash) out += "\\E\\Q";
      out += QuotedBody(run);
    } else {
      if (dangling_backslash) out.pop_back();
      out += "\\Q" + QuotedBody(run) + "\\E";
    }
    dangling_backslash = false;
  });
  return out;
}
