#pragma once

// Running the veltrane binary with its standard error on a pseudo-terminal,
// as a user at a terminal sees it.

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct TerminalRun {
  std::string terminal;  // what reached the terminal, its "\r\n" line ends made "\n"
  std::string out;       // standard output when it went to a file, time stamps masked
  int status = -1;       // as EndStatus gives it
};

// Where the run's standard output goes while standard error is the terminal.
enum class OutputTo { kFile, kTerminal };

// Runs veltrane in `cwd` on an 80-column pseudo-terminal, standard input
// empty; `env` entries ("NAME=value") are added to the environment.
TerminalRun VeltraneOnTerminal(const std::vector<std::string>& args, const std::filesystem::path& cwd, OutputTo output,
                               const std::vector<std::string>& env = {});

}  // namespace test_support
