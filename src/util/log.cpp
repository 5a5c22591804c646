#include "util/log.h"

#include <ctime>
#include <iostream>

#include "util/text.h"

namespace {
bool verbose_mode = false;
std::size_t failures_logged = 0;
}  // namespace

void SetVerbose(bool mode) { verbose_mode = mode; }

std::string GetCurrentTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_string(local.tm_year + 1900) + '-' + std::to_string(local.tm_mon + 1) + '-' +
         std::to_string(local.tm_mday) + '_' + std::to_string(local.tm_hour) + ':' + std::to_string(local.tm_min) +
         ':' + std::to_string(local.tm_sec);
}

void DbgOut(std::string_view strInput, bool bPrint) {
  if (!bPrint && !verbose_mode) return;
  // Log lines and printed documents share standard output and must keep
  // their order, so every line goes through the same stream.
  std::cout << GetCurrentTime() << " : " << TerminalSafe(strInput) << '\n' << std::flush;
}

void ErrOut(std::string_view prog, std::string_view message) {
  std::cout << std::flush;
  std::cerr << TerminalSafe(prog) << ": error: " << TerminalSafe(message) << '\n' << std::flush;
}

void WarnOut(std::string_view prog, std::string_view message) {
  std::cout << std::flush;
  std::cerr << TerminalSafe(prog) << ": warning: " << TerminalSafe(message) << '\n' << std::flush;
}

void LogFailure(std::string_view message) {
  ++failures_logged;
  DbgOut(message, true);
}

bool AnyFailureLogged() { return failures_logged > 0; }
std::size_t FailuresLogged() { return failures_logged; }

bool PrintText(std::string_view text) {
  // Only this write counts, not a failure left behind by an earlier log
  // line; the stream is left usable for the lines that follow.
  std::cout.clear();
  const bool written = static_cast<bool>(std::cout << text << '\n' << std::flush);
  std::cout.clear();
  return written;
}
