#include "util/rewrite/rewrite_entries.h"

#include "util/rewrite/archive_rewrite.h"
#include "util/rewrite/copy_entry.h"
#include "util/rewrite/rewrite_bounds.h"
#include "util/zip/overlap_check.h"

std::unique_ptr<ArchiveRewrite> RewriteArchiveEntries(OpenedArchive& archive, const EntryRenaming& renaming,
                                                      const std::optional<AddedEntry>& added) {
  ZipReader& source = archive.reader();
  RefuseOverlappingEntries(source);
  RefuseUnboundedRewrite(source, archive.fd(), added ? NewEntrySize(added->name, added->data.size()) : 0);
  auto rewrite = std::make_unique<ArchiveRewrite>(archive);
  const auto& entries = source.entries();
  for (std::size_t index = 0; index < entries.size(); ++index) {
    if (added && added->at == index) {
      rewrite->writer().AddEntry(added->name, added->data);
    } else if (const std::optional<ZipNameBytes> name = renaming(index, entries[index])) {
      CopyZipEntry(source, index, rewrite->writer(), *name);
    }
  }
  if (added && !added->at) rewrite->writer().AddEntry(added->name, added->data);
  rewrite->writer().SetArchiveComment(source.comment());
  rewrite->Finish();
  return rewrite;
}
