// Feeds archive entry names to the flattening's choice of names. The input
// is a list of records separated by "\n": a flag byte (bit 0: a legacy name
// stored without flag bit 11; bit 1: the entry begins with the AppleDouble
// signature), then the name's bytes. Whatever the names, either the archive
// is refused (a kArchiveUnsafe Failure) or the result keeps the entries in
// order, drops only folders and macOS metadata, and gives names that are
// never empty, "." or "..", hold no separator a later run would cut, never
// put two different files under one name, and give the document's name to
// at most one file moved from a folder; the names grow at most by the
// joiner's length per separator, so time and memory stay in proportion.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/archive/document_entry.h"
#include "util/failure.h"
#include "util/flatten/flattened_names.h"
#include "util/flatten/folder_separators.h"
#include "util/zip/entry_name.h"
#include "util/zip/reader.h"

namespace {

constexpr std::uint16_t kUtf8Flag = 0x0800;
// The longest joiner, " - ", stands for one separator byte.
constexpr std::size_t kGrowthPerByte = 3;

struct Input {
  std::vector<ZipEntry> entries;
  std::vector<bool> apple_double;
  std::size_t name_bytes = 0;
};

std::span<const unsigned char> Bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

Input Parse(std::string_view data) {
  Input input;
  while (!data.empty()) {
    const std::size_t end = std::min(data.find('\n'), data.size());
    const std::string_view record = data.substr(0, end);
    data.remove_prefix(std::min(end + 1, data.size()));
    if (record.empty()) continue;
    const auto flags = static_cast<unsigned char>(record.front());
    const bool legacy = (flags & 1) != 0;
    const DecodedZipName decoded = DecodeZipEntryName(Bytes(record.substr(1)), legacy ? 0 : kUtf8Flag, {});
    ZipEntry entry;
    entry.name = decoded.text;
    entry.stored_name = decoded.stored;
    entry.name_from_code_page_437 = decoded.from_code_page_437;
    input.name_bytes += entry.name.size() + entry.stored_name.size();
    input.entries.push_back(std::move(entry));
    input.apple_double.push_back((flags & 2) != 0);
  }
  return input;
}

void Check(bool holds) {
  if (!holds) std::abort();
}

// An entry flattening may leave out: a folder, or macOS metadata.
bool MayBeDropped(const ZipEntry& entry, bool apple_double) {
  const ZipNameBytes name = entry.NameToWrite();
  const std::string path = SlashedFolders(name.bytes, name.utf8);
  if (path.empty()) return false;
  if (path.back() == '/' || path == "__MACOSX" || path.starts_with("__MACOSX/")) return true;
  const std::string_view base = std::string_view(path).substr(path.rfind('/') + 1);
  return apple_double && base.size() > 2 && base.starts_with("._");
}

std::string Decoded(const FlattenedName& name) { return name.utf8 ? name.bytes : Cp437ToUtf8(Bytes(name.bytes)); }

void CheckNames(const Input& input, const std::vector<FlattenedName>& names) {
  std::size_t next = 0;
  std::size_t written_bytes = 0;
  std::size_t documents_moved = 0;
  std::map<std::string, std::string> source_of;
  for (const FlattenedName& name : names) {
    Check(name.index >= next && name.index < input.entries.size());
    for (; next < name.index; ++next) Check(MayBeDropped(input.entries[next], input.apple_double[next]));
    next = name.index + 1;
    const ZipEntry& source = input.entries[name.index];
    const std::string decoded = Decoded(name);
    Check(!decoded.empty() && decoded != "." && decoded != "..");
    Check(!HoldsFolderSeparator(name.bytes, name.utf8));
    const auto [earlier, added] = source_of.emplace(decoded, source.name);
    Check(added || earlier->second == source.name);
    const ZipNameBytes stored = source.NameToWrite();
    if (IsTopLevelComicInfo(decoded) && HoldsFolderSeparator(stored.bytes, stored.utf8)) ++documents_moved;
    written_bytes += name.bytes.size();
  }
  for (; next < input.entries.size(); ++next) Check(MayBeDropped(input.entries[next], input.apple_double[next]));
  Check(documents_moved <= 1);
  Check(written_bytes <= kGrowthPerByte * input.name_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input input = Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    const std::vector<FlattenedName> names = FlattenedNames(
        "fuzz.cbz", input.entries, [&input](std::size_t index) { return bool(input.apple_double.at(index)); });
    CheckNames(input, names);
  } catch (const FailureError& error) {
    Check(error.failure().kind == FailureKind::kArchiveUnsafe);
  }
  return 0;
}
