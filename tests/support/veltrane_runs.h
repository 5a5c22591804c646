#pragma once

// Running the veltrane binary and reading what it logs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/processes.h"

namespace test_support {

// Runs veltrane itself in `cwd`, standard input empty; `env` entries are
// added to the environment. The time stamps of its log are masked as "T".
RunResult Veltrane(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::vector<std::string>& env = {});
RunResult Veltrane(const std::vector<std::string>& args, const LaunchOptions& options);

// Replaces the time stamp at the start of every log line by "T".
std::string MaskTimes(const std::string& text);

// The same run with the time stamps of its standard output masked.
RunResult WithTimesMasked(RunResult run);

// The log line text after "{time} : ", one per line.
std::vector<std::string> LogMessages(const std::string& output);

// Compares output line by line; an expected line ending in "*" only has to
// begin with the text before the "*" (for descriptions worded by a library).
::testing::AssertionResult LinesMatch(const std::string& out, const std::vector<std::string>& expected);

}  // namespace test_support
