#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/run_options.h"

// What the command line asks for: a run with the parsed options, the help,
// the version, or nothing but an error report.
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kError };
  Action action = Action::kRun;
  RunOptions options;  // filled only as far as the line was read
  std::string error;   // the message of a command-line error, without the "{prog}: error: " lead
};

// Reads the arguments that follow the program's own path. Nothing is trimmed,
// tested or converted: values are kept exactly as given.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The program's file name as invoked: the last path component of argv[0].
std::string ProgramName(std::string_view argv0);

// "usage: {prog} [-h] [--root ROOT_DIR] ... [-v]", wrapped, ending with a line break.
std::string UsageText(std::string_view prog);

// The usage text, the description and one entry per option, in table order.
std::string HelpText(std::string_view prog);

// Writes the help, the version or the error report for a command line that
// ends the run, and gives the exit status; 0 for help and version, 2 for errors.
int ReportCommandLine(const CommandLine& line, std::string_view prog);
