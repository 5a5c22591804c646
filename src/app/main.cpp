#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_archives.h"
#include "util/interruption.h"

int main(int argc, char** argv) {
  InstallInterruptionHandlers();
  const std::string prog = ProgramName(argc > 0 && argv[0] != nullptr ? argv[0] : "veltrane");
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine line = ParseCommandLine(args);
  if (line.action != CommandLine::Action::kRun) return ReportCommandLine(line, prog);
  return RunArchives(line.options, prog);
}
