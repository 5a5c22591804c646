// Feeds value expressions to both entry points. The input is the value, a
// zero byte, then the archive path (for expansion) which also serves as the
// current text (for resolution).
//   build-fuzz/fuzz/expr_fuzz -dict=fuzz/expr_fuzz.dict -max_len=512 CORPUS fuzz/expr_corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "expr/expand_path_vars.h"
#include "expr/resolve_regex_transform.h"
#include "util/failure.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string text(input.substr(0, split));
  const std::string other(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));

  // Both keep a present value present, and a value that is no expression
  // (no ":s", no "<") passes expansion unchanged. An invalid expression is
  // refused as an invalid option, or for this path alone, as is a text that
  // is not UTF-8.
  const auto expanded = ExpandPathVars(text, other);
  if (const auto* failure = std::get_if<Failure>(&expanded)) {
    if (failure->kind != FailureKind::kInvalidOption && failure->kind != FailureKind::kValueRefused) std::abort();
  } else {
    const auto& value = std::get<std::optional<std::string>>(expanded);
    if (!value) std::abort();
    if (text.find(":s") == std::string::npos && text.find('<') == std::string::npos && *value != text) std::abort();
  }
  // Resolution refuses a current text that is not UTF-8, and only that.
  auto read = ResolvableValue::Read(text);
  if (auto* value = std::get_if<ResolvableValue>(&read)) {
    std::optional<std::string> resolved;
    try {
      resolved = value->Resolve(other);
    } catch (const FailureError& error) {
      if (error.failure().kind != FailureKind::kValueRefused || IsValidUtf8(other)) std::abort();
      return 0;
    }
    if (!resolved) std::abort();
    if (!text.empty() && text[0] != 's' && *resolved != text) std::abort();
  } else if (std::get<Failure>(read).kind != FailureKind::kInvalidOption) {
    std::abort();
  }
  return 0;
}
