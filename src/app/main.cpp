#include <exception>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/interruption_handler.h"
#include "app/journaled_run.h"
#include "util/report/log.h"
#include "util/report/messages.h"
#include "util/text.h"

int main(int argc, char** argv) {
  InstallInterruptionHandlers();
  GuardStandardStreams();
  // The name is shown in usage and error lines, so it is made safe once.
  const std::string prog = TerminalSafe(ProgramName(argc > 0 && argv[0] != nullptr ? argv[0] : "veltrane"));
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine line = ParseCommandLine(args);
    if (line.action != CommandLine::Action::kRun) return ReportCommandLine(line, prog);
    return RunWithJournal(line.options, args, prog);
  } catch (const std::bad_alloc&) {
    // Outside any archive: parsing, or listing a folder tree.
    RunOutOfMemory(prog);
  } catch (const std::exception& fault) {
    RunFault(prog, fault.what());
  }
  return 1;
}
