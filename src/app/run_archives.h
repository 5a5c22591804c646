#pragma once

#include <string_view>

#include "app/run_options.h"

// Everything after the command line: sets the log's verbose flag, selects the
// --in archive or every .cbz file under --root, and processes each in turn.
// A failure of one archive is described on standard error, naming the
// archive, and the run goes on with the next one; a failure of the run
// itself is described the same way and ends it. An --in or --root path with
// nothing there, or a --root that is no folder, is reported too; an --in
// path with nothing there ends the run before anything under --root is
// processed. Returns the
// exit status: 1 after any of these, or after any failure line that was
// logged on the way; 0 otherwise.
int RunArchives(const RunOptions& args, std::string_view prog);
