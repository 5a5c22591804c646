#pragma once

#include <string_view>

#include "app/run_options.h"

// Everything after the command line: sets the log's verbose flag, selects the
// --in archive or every .cbz file under --root, and processes each in turn.
// Returns the exit status: 1 after a failure that ends the run, which is
// described on standard error naming the archive, or after any failure line
// that was logged on the way; 0 otherwise.
int RunArchives(const RunOptions& args, std::string_view prog);
