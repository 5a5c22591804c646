#include "util/flatten_zip_archive.h"

#include <algorithm>
#include <string_view>

#include "util/archive_rewrite.h"
#include "util/copy_zip_entry.h"
#include "util/entry_bounds.h"
#include "util/flattened_names.h"
#include "util/messages.h"
#include "util/text.h"
#include "util/zip/overlap_check.h"
#include "util/zip/reader.h"

namespace {

// Both the slash and the backslash separate folder levels here: archives
// made on Windows may use either.
constexpr std::string_view kSeparators = "/\\";

bool HasSeparator(const ZipEntry& entry) { return entry.name.find_first_of(kSeparators) != std::string::npos; }

}  // namespace

bool FlattenZipArchive(const std::string& zip_path) {
  try {
    ZipReader source(zip_path);
    const std::vector<ZipEntry>& entries = source.entries();
    // Only the central directory has been read so far; an archive that needs
    // nothing is never written.
    if (std::none_of(entries.begin(), entries.end(), HasSeparator)) return false;
    const std::vector<FlattenedName> kept = FlattenedNames(zip_path, entries);
    RefuseOverlappingEntries(source);
    RefuseUnboundedRewrite(source, zip_path);

    ArchiveRewrite rewrite(zip_path);
    for (const FlattenedName& entry : kept) {
      CopyZipEntry(source, entry.index, rewrite.writer(), ZipNameBytes{entry.bytes, entry.utf8});
    }
    rewrite.writer().SetArchiveComment(source.comment());
    rewrite.Commit();
    return true;
  } catch (const FailureError& error) {
    FlattenFailed(error.failure());
    return false;
  }
}
