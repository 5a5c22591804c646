#include "util/flatten/flatten_archive.h"

#include <algorithm>
#include <string_view>

#include "util/flatten/flattened_names.h"
#include "util/report/messages.h"
#include "util/rewrite/archive_rewrite.h"
#include "util/rewrite/rewrite_entries.h"
#include "util/zip/reader.h"

namespace {

// Both the slash and the backslash separate folder levels here: archives
// made on Windows may use either.
constexpr std::string_view kSeparators = "/\\";

bool HasSeparator(const ZipEntry& entry) { return entry.name.find_first_of(kSeparators) != std::string::npos; }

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
    const std::vector<ZipEntry>& entries = archive.reader().entries();
    // Only the central directory has been read so far; an archive that needs
    // nothing is never written.
    if (std::none_of(entries.begin(), entries.end(), HasSeparator)) return false;
    const std::vector<FlattenedName> kept = FlattenedNames(archive.path(), entries);
    std::vector<std::optional<ZipNameBytes>> name_of(entries.size());
    for (const FlattenedName& entry : kept) name_of[entry.index] = ZipNameBytes{entry.bytes, entry.utf8};
    std::unique_ptr<ArchiveRewrite> rewrite =
        RewriteArchiveEntries(archive, [&](std::size_t index, const ZipEntry& /*entry*/) { return name_of[index]; });
    rewrite->Journal(NamesChanged(entries, name_of));
    // Committed at once: the archive's later stages read the flattened one.
    rewrite->Commit();
    return true;
  } catch (const FailureError& error) {
    // A journal that cannot be written stops the run, not only this archive.
    if (error.failure().kind == FailureKind::kJournalUnwritable) throw;
    FlattenFailed(error.failure());
    return false;
  }
}

bool FlattenZipArchive(const std::string& zip_path) {
  try {
    OpenedArchive archive(zip_path);
    return FlattenZipArchive(archive);
  } catch (const FailureError& error) {
    FlattenFailed(error.failure());
    return false;
  }
}
