#include "util/rewrite/rewrite_preview.h"

#include <span>
#include <string>
#include <vector>

#include "util/archive/read_entry.h"
#include "util/report/archive_record.h"
#include "util/zip/entry_name.h"
#include "util/zip/reader.h"

namespace {

// What the replaced entry held: the last entry of that name, as a reader
// reads it. An entry that cannot be read shows as none.
std::optional<std::string> ContentBefore(OpenedArchive& archive, const std::string& name) {
  for (const ZipEntry& entry : archive.reader().entries()) {
    if (entry.name != name) continue;
    try {
      return GetZippedFileByte(archive, name);
    } catch (const FailureError&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Names are shown decoded; the bytes written are UTF-8 or code page 437.
std::string DecodedName(const ZipNameBytes& name) {
  if (name.utf8) return std::string(name.bytes);
  return Cp437ToUtf8(std::span(reinterpret_cast<const unsigned char*>(name.bytes.data()), name.bytes.size()));
}

}  // namespace

void RecordPlannedRewrite(OpenedArchive& archive, const EntryRenaming& renaming,
                          const std::optional<AddedEntry>& added) {
  if (!RecordingArchives()) return;
  PlannedRewrite planned;
  const auto& entries = archive.reader().entries();
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const ZipEntry& entry = entries[index];
    const std::optional<ZipNameBytes> name = renaming(index, entry);
    if (!name) {
      // An entry that the added one replaces is no dropped entry.
      if (!added || entry.name != added->name) planned.renamed.push_back({entry.name, std::nullopt});
      continue;
    }
    // Names are shown decoded; the stored bytes are UTF-8 or code page 437.
    std::string to =
        name->utf8
            ? std::string(name->bytes)
            : Cp437ToUtf8(std::span(reinterpret_cast<const unsigned char*>(name->bytes.data()), name->bytes.size()));
    if (to != entry.name) planned.renamed.push_back({entry.name, std::move(to)});
  }
  if (added) {
    planned.entry = std::string(added->name);
    planned.before = ContentBefore(archive, planned.entry.value());
    planned.after = std::string(added->data);
  }
  NotePlannedRewrite(std::move(planned));
}

void ShowPlannedEntries(OpenedArchive& archive, const EntryRenaming& renaming) {
  ZipReader& reader = archive.reader();
  std::vector<ZipEntry> shown;
  for (std::size_t index = 0; index < reader.entries().size(); ++index) {
    ZipEntry entry = reader.entries()[index];
    const std::optional<ZipNameBytes> name = renaming(index, entry);
    if (!name) continue;
    entry.name = DecodedName(*name);
    entry.stored_name = std::string(name->bytes);
    entry.name_from_code_page_437 = !name->utf8;
    shown.push_back(std::move(entry));
  }
  reader.ShowEntriesAs(std::move(shown));
}
