/*
 * Keeps the live scopes as a stack linked through outer_, so they must end in reverse order.
 */
#include "util/report/archive_failures.h"

namespace {

ArchiveFailures* innermost = nullptr;

}  // namespace

ArchiveFailures::ArchiveFailures() : outer_(innermost) { innermost = this; }

ArchiveFailures::~ArchiveFailures() { innermost = outer_; }

void NoteArchiveFailure() {
  if (innermost != nullptr) innermost->any_ = true;
}
