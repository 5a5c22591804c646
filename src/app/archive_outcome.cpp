/*
 * Turns the way one archive's processing ends, by a normal return or an exception, into the
 * outcome that tells whether the run goes on.
 */
#include "app/archive_outcome.h"

#include <exception>
#include <new>

#include "util/failure.h"
#include "util/report/archive_failures.h"
#include "util/report/messages.h"

Outcome ProcessOrReport(const std::string& archive_path, std::string_view prog, const std::function<void()>& process) {
  const ArchiveFailures failures;
  try {
    process();
    return failures.any() ? Outcome::kArchiveFailed : Outcome::kDone;
  } catch (const FailureError& error) {
    ArchiveFailed(prog, archive_path, error.failure());
    return EndsRun(error.failure().kind) ? Outcome::kRunEnds : Outcome::kArchiveFailed;
  } catch (const std::bad_alloc&) {
    // Has to be caught ahead of std::exception, its base; both handlers fall through to kRunEnds.
    RunOutOfMemory(prog, archive_path);
  } catch (const std::exception& fault) {
    RunFault(prog, fault.what(), archive_path);
  }
  return Outcome::kRunEnds;
}
