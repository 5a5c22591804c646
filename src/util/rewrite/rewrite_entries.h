#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "util/archive/opened_archive.h"
#include "util/rewrite/archive_rewrite.h"
#include "util/zip/entry_name.h"
#include "util/zip/reader.h"

// What a rewrite makes of the entry at an index of the archive: the name it
// is copied under, or nothing when it is left out. The name's bytes must
// stay valid until the rewrite is finished.
using EntryRenaming = std::function<std::optional<ZipNameBytes>(std::size_t index, const ZipEntry&)>;

// An entry that a rewrite adds after the copied ones.
struct AddedEntry {
  std::string_view name;
  std::string_view data;
};

// The rewrite shared by AddFileToZip and FlattenZipArchive: refuses an
// archive whose entries share stored bytes or that the disk cannot hold
// (RefuseUnboundedRewrite), then writes a new archive with
// the entries that `renaming` keeps, in order, each under the name it gives
// and with its own content (copied by position, so entries that share a
// name keep their own), then `added` when given, keeps the archive comment,
// and returns it finished, for the caller to commit over the archive
// (ArchiveRewrite). Raises a Failure on any failure, and the archive is then
// unchanged. In a dry run (PreviewingRewrites) the refusals are made and the
// plan recorded, nothing is written, and no rewrite comes back.
std::unique_ptr<ArchiveRewrite> RewriteArchiveEntries(OpenedArchive& archive, const EntryRenaming& renaming,
                                                      const std::optional<AddedEntry>& added = std::nullopt);
