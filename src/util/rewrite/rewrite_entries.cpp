#include "util/rewrite/rewrite_entries.h"

#include <vector>

#include "util/rewrite/archive_rewrite.h"
#include "util/rewrite/copy_entry.h"
#include "util/rewrite/decode_ahead.h"
#include "util/rewrite/rewrite_bounds.h"
#include "util/rewrite/rewrite_preview.h"
#include "util/zip/overlap_check.h"

std::unique_ptr<ArchiveRewrite> RewriteArchiveEntries(OpenedArchive& archive, const EntryRenaming& renaming,
                                                      const std::optional<AddedEntry>& added) {
  ZipReader& source = archive.reader();
  RefuseOverlappingEntries(source);
  RefuseUnboundedRewrite(source, archive.fd(), added ? NewEntrySize(added->name, added->data.size()) : 0);
  RecordPlannedRewrite(archive, renaming, added);
  if (PreviewingRewrites()) {
    ArchiveRewrite::CheckWithoutWriting(archive);
    // A flattening is followed by the archive's other stages, which must
    // find the entries as it would leave them.
    if (!added) ShowPlannedEntries(archive, renaming);
    return nullptr;
  }
  auto rewrite = std::make_unique<ArchiveRewrite>(archive);
  const auto& entries = source.entries();
  std::vector<std::size_t> kept;
  std::vector<ZipNameBytes> names;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    if (std::optional<ZipNameBytes> name = renaming(index, entries[index])) {
      kept.push_back(index);
      names.push_back(*name);
    }
  }
  DecodeAhead ahead(source, kept);
  for (std::size_t at = 0; at < kept.size(); ++at) {
    if (const std::optional<ZipContent> decoded = ahead.Take(kept[at])) {
      CopyZipEntry(source, kept[at], *decoded, rewrite->writer(), names[at]);
    } else {
      CopyZipEntry(source, kept[at], rewrite->writer(), names[at]);
    }
  }
  if (added) rewrite->writer().AddEntry(added->name, added->data);
  rewrite->writer().SetArchiveComment(source.comment());
  rewrite->Finish();
  return rewrite;
}
