// Rewrites an archive with a new document and reads it back with our own
// reader. The input is a flag byte (bit 0: the document replaces the old
// one in its place, as one in a folder is written back, rather than being
// stored last), a title up to the first NUL byte, and the archive's bytes.
// The document is created from the title and stored under the name of the
// document the tool would choose (or "ComicInfo.xml"), through the safe
// rewrite in a temporary folder. Either the rewrite fails and the archive is
// byte for byte as it was, with no temporary file left; or the document read
// back is the one written, and every other entry keeps its name (decoded and
// the bytes written), its content and its order.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comicinfo/comicinfo_xml.h"
#include "util/archive/document_entry.h"
#include "util/archive/opened_archive.h"
#include "util/failure.h"
#include "util/rewrite/add_entry.h"
#include "util/zip/reader.h"

namespace {

// Archives whose entries would take longer than this to read are left out:
// the rewrite's bounds are measured elsewhere, and a slow input only slows
// the fuzzer down.
constexpr std::uint64_t kMostContent = 4u << 20;

struct Entry {
  std::string name;
  std::string written_name;            // the bytes a copy is written under (ZipEntry::NameToWrite)
  std::optional<std::string> content;  // nothing when it cannot be read
  bool operator==(const Entry&) const = default;
};

void Check(bool holds) {
  if (!holds) std::abort();
}

// Every entry as our reader gives it, or nothing when the archive cannot be
// read or is too large to read quickly.
std::optional<std::vector<Entry>> ReadAll(std::span<const unsigned char> bytes) {
  try {
    ZipReader reader("fuzz.cbz", bytes);
    std::uint64_t total = 0;
    for (const ZipEntry& entry : reader.entries()) total += entry.uncompressed_size;
    if (total > kMostContent) return std::nullopt;
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < reader.entries().size(); ++i) {
      const ZipEntry& entry = reader.entries()[i];
      Entry read{entry.name, std::string(entry.NameToWrite().bytes), std::nullopt};
      try {
        read.content = reader.ReadEntry(i);
      } catch (const FailureError&) {
      }
      entries.push_back(std::move(read));
    }
    return entries;
  } catch (const FailureError&) {
    return std::nullopt;
  }
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::span<const unsigned char> Bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// A folder of this process, on a memory file system where there is one,
// since every rewrite flushes.
const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern =
        (std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/rewrite-fuzz-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  static const bool removed_at_exit = [] {
    return std::atexit([] {
             std::error_code ignored;
             std::filesystem::remove_all(folder, ignored);
           }) == 0;
  }();
  (void)removed_at_exit;
  return folder;
}

// The entries the rewrite should give: the others in their order, and the
// document last or in the place of the first entry of its name.
std::vector<Entry> Expected(const std::vector<Entry>& before, const std::string& name, const std::string& document,
                            bool in_place) {
  const Entry written{name, name, document};
  std::vector<Entry> expected;
  bool placed = false;
  for (const Entry& entry : before) {
    if (entry.name != name) {
      expected.push_back(entry);
    } else if (in_place && !placed) {
      expected.push_back(written);
      placed = true;
    }
  }
  if (!placed) expected.push_back(written);
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The rewrite's failure lines go to standard output; a fuzzer's own report
  // goes to standard error.
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool in_place = (data[0] & 1) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t nul = rest.find('\0');
  if (nul == std::string_view::npos) return 0;
  const std::string title(rest.substr(0, nul));
  const std::string_view archive_bytes = rest.substr(nul + 1);
  const std::optional<std::vector<Entry>> before = ReadAll(Bytes(archive_bytes));
  if (!before) return 0;

  std::vector<std::string> names;
  for (const Entry& entry : *before) names.push_back(entry.name);
  const std::optional<std::size_t> chosen = ChooseComicInfoEntry(names);
  const std::string name = chosen ? names[*chosen] : std::string(kComicInfoName);
  const std::string document = CreateComicInfoXML(ComicInfoFields{.title = title});
  if (document.empty()) return 0;

  const std::filesystem::path path = Folder() / "book.cbz";
  WriteFile(path, archive_bytes);
  bool rewritten = false;
  try {
    OpenedArchive archive(path.string());
    rewritten = in_place ? ReplaceFileInZip(archive, name, document) : AddFileToZip(archive, name, document);
  } catch (const FailureError&) {
  }
  const std::string after = ReadFile(path);
  Check(!std::filesystem::exists(path.string() + ".tmp"));
  if (!rewritten) {
    Check(after == archive_bytes);
  } else {
    const std::optional<std::vector<Entry>> read_back = ReadAll(Bytes(after));
    Check(read_back.has_value());
    Check(*read_back == Expected(*before, name, document, in_place));
  }
  std::filesystem::remove(path);
  return 0;
}
