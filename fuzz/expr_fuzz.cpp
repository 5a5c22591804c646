// Feeds value expressions to both entry points. The input is the value, a
// zero byte, then the archive path (for expansion) which also serves as the
// current text (for resolution).
//   build-fuzz/fuzz/expr_fuzz -dict=fuzz/expr_fuzz.dict -max_len=512 CORPUS fuzz/expr_corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "expr/expand_path_vars.h"
#include "expr/resolve_regex_transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string text(input.substr(0, split));
  const std::string other(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));

  const auto expanded = ExpandPathVars(text, other);
  const auto resolved = ResolveRegexTransform(text, other);
  // Both keep a present value present, and a value that is no expression
  // (no ":s", no "<") passes expansion unchanged.
  if (!expanded || !resolved) std::abort();
  if (text.find(":s") == std::string::npos && text.find('<') == std::string::npos && *expanded != text) std::abort();
  if (!text.empty() && text[0] != 's' && *resolved != text) std::abort();
  return 0;
}
