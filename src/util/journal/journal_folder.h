#pragma once

#include <string>

#include "util/unique_fd.h"

// The folder that holds the journals of the kept runs:
//   $VELTRANE_JOURNAL_DIR when set (the folder itself);
//   for root, /var/lib/veltrane/runs: root's runs touch other users'
//   archives, whose documents must not land where those users can read;
//   otherwise $XDG_STATE_HOME/veltrane/runs, or ~/.local/state/veltrane/runs
//   when XDG_STATE_HOME is unset or not absolute.
// Raises a Failure of kind kJournalUnwritable when no folder can be named
// (no home).
std::string JournalFolderPath();

// The journal folder, opened. With `create`, missing folders are created
// with mode 0700. The folder itself (and its "veltrane" parent, where the
// path has one) is never reached through a symbolic link, must belong to the
// running user, and is made 0700 when it was wider. Without `create`, a
// missing folder gives a descriptor that is not open. Raises a Failure of
// kind kJournalUnwritable naming the folder otherwise.
UniqueFd OpenJournalFolder(const std::string& path, bool create);
