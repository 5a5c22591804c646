#include "util/flatten/flatten_archive.h"

#include <algorithm>
#include <string_view>

#include "util/flatten/flattened_names.h"
#include "util/report/messages.h"
#include "util/rewrite/rewrite_entries.h"
#include "util/zip/reader.h"

namespace {

// Both the slash and the backslash separate folder levels here: archives
// made on Windows may use either.
constexpr std::string_view kSeparators = "/\\";

bool HasSeparator(const ZipEntry& entry) { return entry.name.find_first_of(kSeparators) != std::string::npos; }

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
    // Committed at once: the archive's later stages read the flattened one.
    auto rewrite =
        RewriteArchiveEntries(archive, [&](std::size_t index, const ZipEntry& /*entry*/) { return name_of[index]; });
    if (rewrite) rewrite->Commit();  // none in a dry run
    return true;
  } catch (const FailureError& error) {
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
