#include "util/rewrite/rewrite_entries.h"

#include <vector>

#include "util/rewrite/archive_rewrite.h"
#include "util/rewrite/copy_entry.h"
#include "util/rewrite/decode_ahead.h"
#include "util/rewrite/rewrite_bounds.h"
#include "util/rewrite/rewrite_preview.h"
#include "util/zip/format.h"
#include "util/zip/overlap_check.h"

namespace {

// Readers find an archive by searching its last 64 KiB backwards for the end
// record's signature, and most of them stop at the first they meet: one
// inside the comment, which follows the real end record, makes them read the
// comment as the archive, and a copied comment would make the rewritten
// archive look empty or damaged to them. Leaving the comment out would lose
// what the user or another tagger keeps there, so the archive is refused.
void RefuseCommentWithEndSignature(const ZipReader& source) {
  const std::string signature = {
      static_cast<char>(kEndSignature & 0xFF), static_cast<char>((kEndSignature >> 8) & 0xFF),
      static_cast<char>((kEndSignature >> 16) & 0xFF), static_cast<char>(kEndSignature >> 24)};
  const std::size_t at = source.comment().find(signature);
  if (at == std::string::npos) return;
  RaiseFailure(FailureKind::kArchiveUnsafe, source.path(),
               "its archive comment holds an end-of-central-directory signature (PK\\x05\\x06) at byte " +
                   std::to_string(at) +
                   ", which would make most zip readers take the rewritten archive for an empty or damaged one; "
                   "left untouched");
}

}  // namespace

std::unique_ptr<ArchiveRewrite> RewriteArchiveEntries(OpenedArchive& archive, const EntryRenaming& renaming,
                                                      const std::optional<AddedEntry>& added) {
  ZipReader& source = archive.reader();
  RefuseOverlappingEntries(source);
  RefuseCommentWithEndSignature(source);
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
  std::optional<std::size_t> added_before;  // the place among the kept entries where `added` goes
  kept.reserve(entries.size());
  names.reserve(entries.size());
  for (std::size_t index = 0; index < entries.size(); ++index) {
    if (added && added->at == index) {
      added_before = kept.size();
    } else if (std::optional<ZipNameBytes> name = renaming(index, entries[index])) {
      kept.push_back(index);
      names.push_back(*name);
    }
  }
  if (added && !added_before) added_before = kept.size();
  rewrite->writer().ReserveEntries(kept.size() + (added ? 1 : 0));
  DecodeAhead ahead(source, kept);
  for (std::size_t at = 0; at <= kept.size(); ++at) {
    if (added_before == at) rewrite->writer().AddEntry(added->name, added->data);
    if (at == kept.size()) break;
    if (const std::optional<ZipContent> decoded = ahead.Take(kept[at])) {
      CopyZipEntry(source, kept[at], *decoded, rewrite->writer(), names[at]);
    } else {
      CopyZipEntry(source, kept[at], rewrite->writer(), names[at]);
    }
  }
  rewrite->writer().SetArchiveComment(source.comment());
  rewrite->Finish();
  return rewrite;
}
