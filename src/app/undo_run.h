#pragma once

#include <string>
#include <string_view>

// Takes back the kept run named `run` ("last" for the newest) from the
// journal folder `folder`: every archive that is still the very file that
// run left (device, inode, size and modification time) gets back what the
// run replaced, through the same safe rewrite as any other change, and the
// undo journals itself like any run (the active journal), so that it can be
// undone in turn. An archive changed or replaced since is reported and left
// alone. Returns the exit status: 1 when there is no such run or an archive
// was left alone or failed, 0 otherwise.
int UndoRun(const std::string& run, const std::string& folder, std::string_view prog);
