#pragma once

#include <functional>
#include <string>
#include <string_view>

// How one archive's processing ended for the run: every stage done, a
// failure of this archive (raised, or told by a stage that the others went
// on from), or the end of the run.
enum class Outcome { kDone, kArchiveFailed, kRunEnds };

// Runs one archive's processing. A failure that belongs to this archive
// alone (it is no readable zip, its ComicInfo entry cannot be read, its
// document cannot be checked or printed) is reported and the run goes on with
// the next archive: one bad file must not keep a library from being
// processed. A failure of the run itself (an invalid option, standard output
// gone) is reported and ends it; so do memory exhausted and a fault of the
// program, which are no failure of the archive. This is the one place that
// catches them while an archive is named, so that their line names it.
// A failure that a stage told and went on from makes the archive failed too.
Outcome ProcessOrReport(const std::string& archive_path, std::string_view prog, const std::function<void()>& process);
