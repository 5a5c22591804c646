/*
 * Holds one process-wide flag, false until the setter changes it.
 */
#include "util/dry_run.h"

namespace {

bool previewing = false;

}  // namespace

void SetPreviewingRewrites(bool on) { previewing = on; }
bool PreviewingRewrites() { return previewing; }
