#include "util/flatten/flatten_archive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "util/flatten/flattened_names.h"
#include "util/flatten/folder_separators.h"
#include "util/report/messages.h"
#include "util/rewrite/archive_rewrite.h"
#include "util/rewrite/commit_holding.h"
#include "util/rewrite/rewrite_entries.h"
#include "util/zip/reader.h"

namespace {

// The first bytes of every AppleDouble file (RFC 1740), big-endian.
constexpr std::array<char, 4> kAppleDoubleMagic = {0x00, 0x05, 0x16, 0x07};

bool HasSeparator(const ZipEntry& entry) {
  const ZipNameBytes name = entry.NameToWrite();
  return HoldsFolderSeparator(name.bytes, name.utf8);
}

// Stops reading an entry once its first bytes are in.
struct EnoughRead {};

// Whether the entry begins with the AppleDouble signature. Only as much is
// decompressed as it takes to see the first bytes; an entry that cannot be
// read is no AppleDouble file, so it is kept, and copying it then fails.
bool StartsAppleDouble(ZipReader& reader, std::size_t index) {
  std::string head;
  try {
    reader.ReadEntry(index, [&head](std::span<const char> chunk) {
      head.append(chunk.data(), std::min(chunk.size(), kAppleDoubleMagic.size() - head.size()));
      if (head.size() == kAppleDoubleMagic.size()) throw EnoughRead{};
    });
  } catch (const EnoughRead&) {
  } catch (const FailureError&) {
    return false;
  }
  return head.size() == kAppleDoubleMagic.size() &&
         std::memcmp(head.data(), kAppleDoubleMagic.data(), kAppleDoubleMagic.size()) == 0;
}

// For the run's journal: the names before and after, and the entries left out.
ArchiveChange NamesChanged(const std::vector<ZipEntry>& entries,
                           const std::vector<std::optional<ZipNameBytes>>& name_of) {
  ArchiveChange change;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const ZipNameBytes before = entries[index].NameToWrite();
    const JournalName old_name{std::string(before.bytes), before.utf8};
    if (!name_of[index]) {
      change.dropped.push_back(old_name);
    } else if (name_of[index]->bytes != before.bytes || name_of[index]->utf8 != before.utf8) {
      change.renamed.push_back({old_name, {std::string(name_of[index]->bytes), name_of[index]->utf8}});
    }
  }
  return change;
}

}  // namespace

bool FlattenZipArchive(OpenedArchive& archive) {
  try {
    ZipReader& reader = archive.reader();
    const std::vector<ZipEntry>& entries = reader.entries();
    // Only the central directory has been read so far; an archive that needs
    // nothing is never written.
    if (std::none_of(entries.begin(), entries.end(), HasSeparator)) return false;
    const std::vector<FlattenedName> kept = FlattenedNames(
        archive.path(), entries, [&reader](std::size_t index) { return StartsAppleDouble(reader, index); });
    std::vector<std::optional<ZipNameBytes>> name_of(entries.size());
    for (const FlattenedName& entry : kept) name_of[entry.index] = ZipNameBytes{entry.bytes, entry.utf8};
    std::unique_ptr<ArchiveRewrite> rewrite =
        RewriteArchiveEntries(archive, [&](std::size_t index, const ZipEntry& /*entry*/) { return name_of[index]; });
    if (!rewrite) return true;  // none in a dry run
    rewrite->Journal(NamesChanged(entries, name_of));
    // Committed at once: the archive's later stages read the flattened one.
    CommitAtOnce(*rewrite);
    return true;
  } catch (const FailureError& error) {
    // A journal that cannot be written stops the run, not only this archive.
    if (error.failure().kind == FailureKind::kJournalUnwritable) throw;
    FlattenFailed(error.failure());
    return false;
  }
}
