#pragma once

// A dry run: every rewrite is planned, checked and recorded as it would be
// made, and nothing is written. Off unless the run asks for it, once, before
// the first archive.
void SetPreviewingRewrites(bool on);
bool PreviewingRewrites();
