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
// (UTF with Unicode classes), line feed as the only newline, subjects that
// are not valid UTF-8 allowed, and limits that make every search end.
//
// The engine checks a subject's UTF-8 on every search unless told it is
// valid, and in the mode that accepts invalid UTF-8 it checks on every
// search whatever it is told; a global substitution searches once per match,
// so either would make it quadratic. UseSubject checks the subject once: a
// valid one is then searched without the engine's check, and only a subject
// that is not valid UTF-8 is searched by a second compilation of the pattern
// in the mode that accepts it, made when first needed.
class CompiledPattern {
 public:
  // nullopt when the engine refuses the pattern; `error`, when given, then
  // receives the engine's reason and where in the pattern it arose.
  static std::optional<CompiledPattern> Compile(std::string_view pattern, bool bIgnoreCase,
                                                std::string* error = nullptr);

  PatternGroups Groups() const;

  // Checks subject's UTF-8 for the searches that follow; Match must then be
  // given the same subject until the next call.
  void UseSubject(std::string_view subject);

  // Searches subject (as given to UseSubject) from offset, which lies on a
  // character boundary. With bNonEmptyAnchored the match must
  // start at offset and may not be empty there. A search that runs into the
  // match, depth or heap limit, or into a recursion that loops at one
  // position, finds no match: an engine without limits would still be
  // searching, and the value must stay as if the pattern had not matched.
  // Throws std::bad_alloc when the engine runs out of memory.
  MatchResult Match(std::string_view subject, std::size_t offset, bool bNonEmptyAnchored);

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

  std::string pattern_;
  std::uint32_t options_ = 0;
  Code code_;                   // for subjects known to be valid UTF-8
  Code invalid_utf_code_;       // for the others; compiled on first use
  bool subject_valid_ = false;  // until UseSubject
  std::unique_ptr<pcre2_match_data, MatchDataFree> match_data_;
  std::unique_ptr<pcre2_match_context, MatchContextFree> match_context_;
  std::uint32_t group_count_ = 0;
  int last_result_ = 0;
};
