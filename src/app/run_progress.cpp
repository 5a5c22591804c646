#include "app/run_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include "util/file_id.h"
#include "util/interruption_signals.h"
#include "util/report/log.h"
#include "util/report/messages.h"
#include "util/text.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kRedrawInterval = 100ms;
constexpr std::string_view kClearLine = "\r\x1b[K";

// Log lines on the same terminal would tear the line drawn in place, and a
// pipe may lead to a pager that shares it: the line is drawn only while the
// log goes to a file (or a device such as /dev/null).
bool LogGoesToAFile() {
  struct stat output {};
  if (::isatty(STDOUT_FILENO) || ::fstat(STDOUT_FILENO, &output) != 0) return false;
  return !S_ISFIFO(output.st_mode) && !S_ISSOCK(output.st_mode);
}

std::size_t TerminalColumns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Columns a character of this lead byte and code point takes: Hangul, CJK
// and the wide forms after U+1100 are counted as two, which never
// underestimates a line.
std::size_t Columns(char32_t code_point) { return code_point >= 0x1100 ? 2 : 1; }

// The text cut at the front to fit `columns`, so that the end of a path,
// the archive's own name, stays in sight; the cut is marked by "…".
std::string FitToColumns(std::string_view prefix, std::string_view text, std::size_t columns) {
  std::vector<std::pair<std::size_t, std::size_t>> starts;  // byte offset, columns of the character
  std::size_t width = prefix.size();
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t code_point = lead < 0x80 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    starts.emplace_back(at, Columns(code_point));
    width += starts.back().second;
    at += length;
  }
  std::string fitted(prefix);
  if (width <= columns) return fitted.append(text);
  std::size_t first = 0;
  for (width += 1; width > columns && first < starts.size(); ++first) width -= starts[first].second;
  fitted.append("…");
  if (first < starts.size()) fitted.append(text.substr(starts[first].first));
  return fitted;
}

std::optional<struct stat> StatusOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

constexpr long long kNanosecondsPerTenth = 100'000'000;

// clock_gettime, unlike the standard clocks, is async-signal-safe.
long long MonotonicNanoseconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The run whose summary an interruption shows: one with a terminal, from its
// listing on.
std::atomic<const RunProgress*> interruptible_run = nullptr;
static_assert(std::atomic<const RunProgress*>::is_always_lock_free);

void WriteAll(std::string_view text) {
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

RunProgress::RunProgress()
    : terminal_(::isatty(STDERR_FILENO) != 0),
      drawing_(terminal_ && LogGoesToAFile()),
      started_ns_(MonotonicNanoseconds()) {}

RunProgress::~RunProgress() {
  const RunProgress* self = this;
  interruptible_run.compare_exchange_strong(self, nullptr);
}

void RunProgress::Found(std::size_t archives) {
  found_ = archives;
  if (terminal_) interruptible_run = this;
}

RunProgress::Before RunProgress::Starting(std::size_t number, const std::string& archive) {
  if (!terminal_) return std::nullopt;
  if (drawing_) Draw(number, archive);
  return StatusOf(archive);
}

void RunProgress::Draw(std::size_t number, const std::string& archive) {
  const auto now = std::chrono::steady_clock::now();
  if (last_drawn_ && now - *last_drawn_ < kRedrawInterval) return;
  last_drawn_ = now;
  const std::string shown = ArchiveProgress(number, found_, TerminalSafe(archive));
  const std::size_t prefix = shown.find(' ') + 1;
  // One column is left free: a line that fills the last one wraps on some
  // terminals, and the next redraw would clear only its second half.
  const std::string fitted = FitToColumns(std::string_view(shown).substr(0, prefix),
                                          std::string_view(shown).substr(prefix), TerminalColumns() - 1);
  // Noted first: an interruption while the line is written clears it.
  line_shown_ = true;
  std::cerr << kClearLine << fitted << std::flush;
}

void RunProgress::MakeRoomForErrorLine() {
  if (!line_shown_) return;
  std::cerr << kClearLine << std::flush;
  line_shown_ = false;
}

void RunProgress::Renamed() { ++renamed_; }

void RunProgress::Ended(const std::string& archive, const Before& before, bool failed, bool renamed) {
  if (!terminal_) return;  // the counts are only for a terminal's summary
  const std::optional<struct stat> after = !failed ? StatusOf(archive) : std::nullopt;
  const bool changed = before && after && FileVersion::Of(*before) != FileVersion::Of(*after);
  // The archive moves from the renamed to its own count as one step for an
  // interruption, which never counts it twice nor misses it.
  InterruptionsDeferred deferred;
  if (renamed) --renamed_;
  ++(failed ? failed_ : changed ? changed_ : unchanged_);
}

void RunProgress::Finish() {
  if (!terminal_) return;
  // The summary is shown once: by the run's end, or by an interruption before it.
  InterruptionsDeferred deferred;
  interruptible_run = nullptr;
  MakeRoomForErrorLine();
  std::cout << std::flush;  // the log lines before the summary, when they share the terminal
  const auto taken_ns = static_cast<double>(MonotonicNanoseconds() - started_ns_);
  RunSummary(found_, changed_, unchanged_, failed_, taken_ns / 1e9);
}

void ClearProgressOnInterruption() {
  const RunProgress* run = interruptible_run;
  if (run != nullptr && run->line_shown_) WriteAll(kClearLine);
}

void WriteSummaryOnInterruption() {
  const RunProgress* run = interruptible_run;
  if (run == nullptr) return;
  std::array<char, 256> line{};
  const long long taken = MonotonicNanoseconds() - run->started_ns_;
  // Rounded to the nearest tenth, as the summary of a whole run is.
  const long long tenths = (taken + kNanosecondsPerTenth / 2) / kNanosecondsPerTenth;
  const std::size_t size =
      InterruptedRunSummary(line, run->found_, run->changed_ + run->renamed_, run->unchanged_, run->failed_, tenths);
  WriteAll(std::string_view(line.data(), size));
}
