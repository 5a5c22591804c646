// Times a global substitution on long titles against the least work any
// substitution must do: a plain loop that replaces each "_" of the same text
// by a blank in a new string, measured in the same run. A substitution that
// rescans its subject for every match would grow fourfold with every
// doubling of the title; a linear one keeps the ratio flat. Beside it runs
// the engine alone: one search after the other over the same title with the
// same options, nothing replaced, which is the floor for any substitution
// made through the engine.
//
// Then expressions with a long run of combining marks of mixed classes: the
// time to normalize and compile one with a 128 KiB replacement against one
// with 64 KiB (a linear normalization keeps the ratio near 2, an insertion
// sort of the marks near 4), and the time of 200 archives' expansions with a
// 64 KiB replacement of marks against one of plain letters, which needs no
// normalization at all (near 1 when the run normalizes it once, near 200
// times the cost of one normalization more when each archive does). Usage:
//   expression_bench [longest title in bytes=16777216]
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "expr/compiled_expression.h"
#include "expr/option_expression.h"
#include "expr/substitution_expression.h"

namespace {

constexpr int kRounds = 3;

// Words of Latin letters and Hangul joined by "_", the way scanned titles
// come out of file names, cut to exactly `size` bytes on a character
// boundary (padding with "_").
std::string Title(std::size_t size) {
  static const std::string words[] = {"Vol", "바람의", "검객", "chapter", "01권", "extra", "완결"};
  std::string title;
  title.reserve(size);
  for (std::size_t i = 0; title.size() + 16 < size; ++i) {
    title += words[i % std::size(words)];
    title += '_';
  }
  title.append(size - title.size(), '_');
  return title;
}

double Seconds(const std::function<void()>& work) {
  double best = 1e100;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

std::string PlainReplace(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out += c == '_' ? ' ' : c;
  return out;
}

// Every match of "_" found by the engine as the substitution searches: UTF
// with Unicode classes, the subject checked once, no replacement.
std::size_t EngineAlone(const std::string& text) {
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>("_"), 1, PCRE2_UTF | PCRE2_UCP, &error, &error_offset, nullptr);
  pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
  std::size_t found = 0;
  PCRE2_SIZE offset = 0;
  while (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), offset, PCRE2_NO_UTF_CHECK, match,
                     nullptr) > 0) {
    offset = pcre2_get_ovector_pointer(match)[1];
    ++found;
  }
  pcre2_match_data_free(match);
  pcre2_code_free(code);
  return found;
}

CompiledExpression Compile(const std::string& prefix_expression) {
  auto compiled = CompiledExpression::Compile(*ParsePrefixExpression(prefix_expression));
  if (const auto* failure = std::get_if<Failure>(&compiled)) throw std::runtime_error(failure->detail);
  return std::move(std::get<CompiledExpression>(compiled));
}

// U+0301 (class 230) and U+0323 (class 220) by turns, `size` bytes long.
std::string MixedMarks(std::size_t size) {
  std::string marks;
  while (marks.size() + 4 <= size) marks += "\xCC\x81\xCC\xA3";
  return marks;
}

void MeasureCombiningMarks() {
  const auto compile = [](std::size_t size) { return Seconds([&] { Compile("s/x/" + MixedMarks(size) + "/"); }); };
  const double half = compile(64u << 10);
  const double full = compile(128u << 10);
  std::printf("replacement of mixed combining marks: 64 KiB %7.4f s, 128 KiB %7.4f s (ratio %4.2f)\n", half, full,
              full / half);

  const auto archives = [](const std::string& replacement) {
    return Seconds([&] {
      OptionExpression expression("<filename>:s/x/" + replacement + "/", false);
      for (int archive = 0; archive < 200; ++archive) {
        expression.Expand(GetPathParts("lib/Series/v" + std::to_string(archive) + ".cbz"));
      }
    });
  };
  const double marks = archives(MixedMarks(64u << 10));
  const double plain = archives(std::string(64u << 10, 'y'));
  std::printf("as an option for 200 archives: 64 KiB of marks %7.4f s, of plain letters %7.4f s (ratio %4.2f)\n", marks,
              plain, marks / plain);
}

void Measure(const char* what, const std::string& title) {
  CompiledExpression expression = Compile("s/_/ /g");
  std::string substituted;
  std::string plain;
  const double regex = Seconds([&] { substituted = expression.Apply(title); });
  const double loop = Seconds([&] { plain = PlainReplace(title); });
  if (substituted != plain) throw std::logic_error("the substitution and the plain loop disagree");
  std::printf("%-24s %9zu bytes  s/_/ /g %7.4f s  plain loop %7.4f s (ratio %5.1f)", what, title.size(), regex, loop,
              regex / loop);
  std::size_t found = 0;
  const double engine = Seconds([&] { found = EngineAlone(title); });
  if (found != static_cast<std::size_t>(std::count(title.begin(), title.end(), '_'))) {
    throw std::logic_error("the engine alone missed matches");
  }
  std::printf("  engine alone %7.4f s (ratio %4.2f)\n", engine, regex / engine);
}

}  // namespace

int main(int argc, char** argv) {
  // The longest title measured; a small one makes a quick check that the
  // benchmark still runs.
  const std::size_t longest = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 16u << 20;
  std::vector<std::size_t> sizes;
  for (std::size_t size : {400'000u, 1u << 20, 4u << 20, 16u << 20}) {
    if (size <= longest) sizes.push_back(size);
  }
  if (sizes.empty()) sizes.push_back(longest);
  std::printf("best of %d rounds; the ratio should stay flat as the title grows\n", kRounds);
  for (std::size_t size : sizes) Measure("valid UTF-8 title", Title(size));
  MeasureCombiningMarks();
  return 0;
}
