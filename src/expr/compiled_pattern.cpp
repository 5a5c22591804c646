#include "expr/compiled_pattern.h"

#include <new>
#include <stdexcept>

#include "expr/utf8_chars.h"
#include "util/text.h"

namespace {

// A value is a short text, so these bounds leave every sensible pattern
// room while a pathological one (nested quantifiers) stops in milliseconds.
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr uint32_t kDepthLimit = 100'000;
constexpr uint32_t kHeapLimitKiB = 16 * 1024;

struct CompileContextFree {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

std::string EngineMessage(int error_code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(error_code, buffer, sizeof buffer);
  if (length < 0) return "error " + std::to_string(error_code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// The engine gives a byte offset; a person counts characters.
std::string WhereInPattern(std::string_view pattern, std::size_t byte_offset) {
  if (byte_offset >= pattern.size()) return "at the end of the pattern";
  std::size_t characters = 0;
  for (std::size_t at = 0; at < byte_offset; at += CharLength(pattern, at)) ++characters;
  return "at character " + std::to_string(characters + 1) + " of the pattern";
}

struct CompiledCode {
  pcre2_code* code = nullptr;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
};

CompiledCode CompileCode(std::string_view pattern, uint32_t options) {
  std::unique_ptr<pcre2_compile_context, CompileContextFree> compile_context(pcre2_compile_context_create(nullptr));
  if (!compile_context) throw std::bad_alloc();
  // The engine's built-in newline convention may differ between builds.
  pcre2_set_newline(compile_context.get(), PCRE2_NEWLINE_LF);
  CompiledCode compiled;
  compiled.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                &compiled.error_code, &compiled.error_offset, compile_context.get());
  if (!compiled.code && compiled.error_code == PCRE2_ERROR_HEAP_FAILED) throw std::bad_alloc();
  return compiled;
}

}  // namespace

std::optional<CompiledPattern> CompiledPattern::Compile(std::string_view pattern, bool ignore_case,
                                                        std::string* error) {
  // \C could stop a match inside a character, so it is not accepted.
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C;
  if (ignore_case) options |= PCRE2_CASELESS;
  CompiledPattern compiled;
  const CompiledCode code = CompileCode(pattern, options);
  compiled.code_.reset(code.code);
  if (!compiled.code_) {
    if (error) *error = EngineMessage(code.error_code) + " " + WhereInPattern(pattern, code.error_offset);
    return std::nullopt;
  }

  compiled.match_data_.reset(pcre2_match_data_create_from_pattern(compiled.code_.get(), nullptr));
  compiled.match_context_.reset(pcre2_match_context_create(nullptr));
  if (!compiled.match_data_ || !compiled.match_context_) throw std::bad_alloc();
  pcre2_set_match_limit(compiled.match_context_.get(), kMatchLimit);
  pcre2_set_depth_limit(compiled.match_context_.get(), kDepthLimit);
  pcre2_set_heap_limit(compiled.match_context_.get(), kHeapLimitKiB);
  pcre2_pattern_info(compiled.code_.get(), PCRE2_INFO_CAPTURECOUNT, &compiled.group_count_);
  return compiled;
}

PatternGroups CompiledPattern::Groups() const {
  PatternGroups groups;
  groups.count = group_count_;
  uint32_t name_count = 0;
  uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code_.get(), PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(code_.get(), PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code_.get(), PCRE2_INFO_NAMETABLE, &table);
  // Each entry: the group number in two bytes, most significant first, then
  // the name ending in a zero byte. Duplicate names keep the pattern's order.
  for (uint32_t i = 0; i < name_count; ++i) {
    const PCRE2_UCHAR* entry = table + static_cast<std::size_t>(i) * entry_size;
    const uint32_t number = (static_cast<uint32_t>(entry[0]) << 8) | entry[1];
    groups.names[reinterpret_cast<const char*>(entry + 2)].push_back(number);
  }
  return groups;
}

MatchResult CompiledPattern::Match(std::string_view subject, std::size_t offset, bool non_empty_anchored) {
  uint32_t options = PCRE2_NO_UTF_CHECK;
  if (non_empty_anchored) options |= PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
  last_result_ = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, options,
                             match_data_.get(), match_context_.get());
  if (last_result_ > 0) return MatchResult::kMatch;
  switch (last_result_) {
    case PCRE2_ERROR_NOMATCH:
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    // A recursion that calls itself again at the same position would never
    // end; the engine gives it up as it does at a limit.
    case PCRE2_ERROR_RECURSELOOP: return MatchResult::kNoMatch;
    case PCRE2_ERROR_NOMEMORY: throw std::bad_alloc();
    default:
      // An ovector too small (it is sized from the pattern) or a bad offset
      // (the caller keeps offsets on character boundaries): a fault here.
      throw std::logic_error("regular expression search failed: " + EngineMessage(last_result_));
  }
}

std::optional<CompiledPattern::Span> CompiledPattern::Group(std::uint32_t number) const {
  if (last_result_ <= 0 || number >= static_cast<uint32_t>(last_result_)) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_data_.get());
  const std::size_t pair = 2 * static_cast<std::size_t>(number);
  const PCRE2_SIZE begin = ovector[pair];
  const PCRE2_SIZE end = ovector[pair + 1];
  if (begin == PCRE2_UNSET || end == PCRE2_UNSET) return std::nullopt;
  return Span{begin, end};
}
