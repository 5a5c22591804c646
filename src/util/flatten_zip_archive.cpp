#include "util/flatten_zip_archive.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "util/messages.h"
#include "util/rewrite_entries.h"
#include "util/zip/reader.h"

namespace {

// Both the slash and the backslash separate folder levels here: archives
// made on Windows may use either.
constexpr std::string_view kSeparators = "/\\";

bool HasSeparator(const ZipEntry& entry) { return entry.name.find_first_of(kSeparators) != std::string::npos; }

bool IsFolderEntry(const ZipEntry& entry) {
  return !entry.name.empty() && kSeparators.find(entry.name.back()) != std::string_view::npos;
}

std::string_view BaseName(std::string_view name) {
  const std::size_t cut = name.find_last_of(kSeparators);
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// The entry's base name as written. Stored bytes of an unknown code page are
// cut after their last "/" or "\" byte, which is where the decoded name is
// cut, since code page 437 maps bytes below 0x80 to themselves. In a
// double-byte code page such as Shift-JIS a second byte can be 0x5C, and the
// name is then cut inside a character: the code page cannot be known, so
// such a name is cut there all the same.
ZipNameBytes BaseNameToWrite(const ZipEntry& entry) {
  const ZipNameBytes full = entry.NameToWrite();
  return {BaseName(full.bytes), full.utf8};
}

// Two different entries that would end up under one name make the archive
// unfit for flattening. Entries repeating the same full name are not a
// clash: they were already side by side and each keeps its content.
void RefuseClashingBaseNames(const std::string& zip_path, const std::vector<ZipEntry>& entries) {
  std::map<std::string_view, std::string_view> full_name_of;
  for (const ZipEntry& entry : entries) {
    if (IsFolderEntry(entry)) continue;
    const auto [earlier, added] = full_name_of.emplace(BaseName(entry.name), entry.name);
    if (!added && earlier->second != entry.name) {
      std::string detail = "\"";
      detail.append(earlier->second).append("\" and \"").append(entry.name);
      detail.append("\" would both become \"").append(earlier->first).append("\"; the archive is left as it is");
      RaiseFailure(FailureKind::kArchiveUnsafe, zip_path, std::move(detail));
    }
  }
}

}  // namespace

bool FlattenZipArchive(OpenedArchive& archive) {
  try {
    const std::vector<ZipEntry>& entries = archive.reader().entries();
    // Only the central directory has been read so far; an archive that needs
    // nothing is never written.
    if (std::none_of(entries.begin(), entries.end(), HasSeparator)) return false;
    RefuseClashingBaseNames(archive.path(), entries);
    RewriteArchiveEntries(archive, [](const ZipEntry& entry) -> std::optional<ZipNameBytes> {
      if (IsFolderEntry(entry)) return std::nullopt;
      return BaseNameToWrite(entry);
    });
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
