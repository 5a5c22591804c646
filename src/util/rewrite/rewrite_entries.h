#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "util/archive/opened_archive.h"
#include "util/rewrite/archive_rewrite.h"
#include "util/rewrite/entry_renaming.h"
#include "util/zip/entry_name.h"
#include "util/zip/reader.h"

// The rewrite shared by AddFileToZip and FlattenZipArchive: refuses an
// archive whose entries share stored bytes, whose comment holds an end
// record's signature (which readers would take for the archive's end), or
// that the disk cannot hold (RefuseUnboundedRewrite), then writes a new archive with
// the entries that `renaming` keeps, in order, each under the name it gives
// and with its own content (copied by position, so entries that share a
// name keep their own), then `added` when given (or in place of the entry
// it replaces), keeps the archive comment,
// and returns it finished, for the caller to commit over the archive
// (ArchiveRewrite). Raises a Failure on any failure, and the archive is then
// unchanged. In a dry run (PreviewingRewrites) the refusals are made and the
// plan recorded, nothing is written, and no rewrite comes back.
std::unique_ptr<ArchiveRewrite> RewriteArchiveEntries(OpenedArchive& archive, const EntryRenaming& renaming,
                                                      const std::optional<AddedEntry>& added = std::nullopt);
