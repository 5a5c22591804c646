/*
 * Runs the binary through RunProgram and makes its log comparable between runs by masking the time
 * stamps of standard output; standard error is left as it came. The remaining functions work on
 * text alone, splitting a log into messages or comparing it with expected lines.
 */
#include "support/veltrane_runs.h"

#include <regex>
#include <sstream>

namespace test_support {

RunResult Veltrane(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::vector<std::string>& env) {
  return Veltrane(args, {.cwd = cwd, .env = env});
}

RunResult Veltrane(const std::vector<std::string>& args, const LaunchOptions& options) {
  std::vector<std::string> argv = {VELTRANE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return WithTimesMasked(RunProgram(argv, options));
}

std::string MaskTimes(const std::string& text) {
  // A stamp counts only at the start of the text or after a line feed, so times inside a message
  // survive. The pattern consumes that line feed, and $1 puts it back.
  static const std::regex stamp(R"((^|\n)\d{4}-\d{1,2}-\d{1,2}_\d{1,2}:\d{1,2}:\d{1,2} : )");
  return std::regex_replace(text, stamp, "$1T : ");
}

RunResult WithTimesMasked(RunResult run) {
  run.out = MaskTimes(run.out);
  return run;
}

std::vector<std::string> LogMessages(const std::string& output) {
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    // Only the first mark splits the line: "T : a : b" gives "a : b". A line without one is kept
    // whole.
    const std::size_t mark = line.find(" : ");
    messages.push_back(mark == std::string::npos ? line : line.substr(mark + 3));
    start = end + 1;
  }
  return messages;
}

::testing::AssertionResult LinesMatch(const std::string& out, const std::vector<std::string>& expected) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // getline accepts a last line with no line feed, so its absence has to be checked on the text
  // itself.
  if (!out.empty() && out.back() != '\n') return ::testing::AssertionFailure() << "no final line break:\n" << out;
  if (lines.size() != expected.size()) {
    return ::testing::AssertionFailure() << lines.size() << " lines, expected " << expected.size() << ":\n" << out;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& want = expected[i];
    const bool prefix = !want.empty() && want.back() == '*';
    // rfind from position 0 can match only at the start: "error: *" accepts "error: disk full",
    // and "*" alone accepts any line.
    const bool same = prefix ? lines[i].rfind(want.substr(0, want.size() - 1), 0) == 0 : lines[i] == want;
    if (!same)
      return ::testing::AssertionFailure() << "line " << i + 1 << " is\n  " << lines[i] << "\nexpected\n  " << want;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace test_support
