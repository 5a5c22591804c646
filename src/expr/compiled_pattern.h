#pragma once

#include <pcre2.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "expr/replacement_template.h"

// Outcome of one search.
enum class MatchResult { kMatch, kNoMatch };

// A pattern compiled for substitution: Perl syntax on Unicode code points
// (UTF with Unicode classes), line feed as the only newline, and limits that
// make every search end.
//
// Subjects must be valid UTF-8, checked once by the caller: the engine would
// otherwise check a subject on every search, and a global substitution
// searches once per match, which would make it quadratic.
class CompiledPattern {
 public:
  // nullopt when the engine refuses the pattern; `error`, when given, then
  // receives the engine's reason and where in the pattern it arose.
  static std::optional<CompiledPattern> Compile(std::string_view pattern, bool ignore_case,
                                                std::string* error = nullptr);

  PatternGroups Groups() const;

  // Searches subject, which is valid UTF-8, from offset, which lies on a
  // character boundary. With non_empty_anchored the match must
  // start at offset and may not be empty there. A search that runs into the
  // match, depth or heap limit, or into a recursion that loops at one
  // position, finds no match: an engine without limits would still be
  // searching, and the value must stay as if the pattern had not matched.
  // Throws std::bad_alloc when the engine runs out of memory.
  MatchResult Match(std::string_view subject, std::size_t offset, bool non_empty_anchored);

  // After kMatch: the offsets of group number (0 = the whole match), or
  // nullopt when the group took no part in it.
  struct Span {
    std::size_t begin;
    std::size_t end;
  };
  std::optional<Span> Group(std::uint32_t number) const;
  std::uint32_t GroupCount() const { return group_count_; }

 private:
  struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
  };
  struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
  };
  struct MatchContextFree {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
  };

  using Code = std::unique_ptr<pcre2_code, CodeFree>;

  CompiledPattern() = default;

  Code code_;
  std::unique_ptr<pcre2_match_data, MatchDataFree> match_data_;
  std::unique_ptr<pcre2_match_context, MatchContextFree> match_context_;
  std::uint32_t group_count_ = 0;
  int last_result_ = 0;
};
