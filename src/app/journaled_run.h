#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/run_options.h"

// A run with its journal: lists the kept runs (--list-runs), takes one back
// (--undo), or runs over the archives (RunArchives), journaling every
// rewrite in a new journal unless --keep none says to keep none; then
// prunes the kept runs to what --keep (or the default) keeps. `arguments`
// (the command line after the program's name) and the working folder are
// kept in the journal's header. Returns the exit status.
int RunWithJournal(const RunOptions& args, const std::vector<std::string>& arguments, std::string_view prog);
