// The reference of the no-change benchmark: the least a run over a library
// must do to see that no archive needs a change, with none of the tool's
// work on the document. It walks the folder as the tool does and, for every
// .cbz file, opens it, reads the end of central directory record and the
// central directory with pread, finds the first entry whose last name
// component is "comicinfo.xml" in any letter case, reads that entry's local
// header and bytes, and closes the file.
//
//   bench_no_change_reader <library>
//
// It prints how many archives it read and how many documents it found, so
// that the benchmark can check that it did the whole work. Only what the
// benchmark's library needs is understood: no Zip64, no archive comment
// longer than the first tail read.

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// Enough for the end record and, in small archives, the central directory.
constexpr std::size_t kTailBytes = 4096;
// Local extra fields rarely differ from the central ones by more than this.
constexpr std::size_t kLocalSlack = 64;

std::uint32_t Le(const std::vector<char>& bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::vector<char> ReadAt(int fd, std::uint64_t offset, std::size_t length) {
  std::vector<char> bytes(length);
  const ssize_t got = ::pread(fd, bytes.data(), length, static_cast<off_t>(offset));
  if (got != static_cast<ssize_t>(length)) throw std::runtime_error(std::string("short pread: ") + strerror(errno));
  return bytes;
}

struct Entry {
  std::uint64_t local_offset;
  std::uint32_t compressed_size;
  std::uint32_t name_and_extra;  // central name and extra lengths together
};

bool IsComicInfo(std::string_view name) {
  const auto slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return last.size() == 13 && strncasecmp(last.data(), "comicinfo.xml", 13) == 0;
}

// The central directory, from the tail when it holds it, else read whole.
std::optional<Entry> FindComicInfo(int fd, std::uint64_t size) {
  if (size < kEndRecordSize) throw std::runtime_error("too short for a zip archive");
  const std::size_t tail_length = size < kTailBytes ? size : kTailBytes;
  const std::uint64_t tail_offset = size - tail_length;
  const std::vector<char> tail = ReadAt(fd, tail_offset, tail_length);
  std::size_t end = tail_length - kEndRecordSize;
  while (Le(tail, end, 4) != 0x06054b50) {
    if (end == 0) throw std::runtime_error("no end of central directory record");
    --end;
  }
  const std::uint32_t count = Le(tail, end + 10, 2);
  const std::uint32_t directory_size = Le(tail, end + 12, 4);
  const std::uint64_t directory_offset = Le(tail, end + 16, 4);
  std::vector<char> directory;
  std::size_t at = 0;
  if (directory_offset >= tail_offset) {
    directory = tail;
    at = directory_offset - tail_offset;
  } else {
    directory = ReadAt(fd, directory_offset, directory_size);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t name_length = Le(directory, at + 28, 2);
    const std::uint32_t extra_length = Le(directory, at + 30, 2);
    const std::uint32_t comment_length = Le(directory, at + 32, 2);
    if (IsComicInfo(std::string_view(&directory[at + kCentralHeaderSize], name_length))) {
      return Entry{Le(directory, at + 42, 4), Le(directory, at + 20, 4), name_length + extra_length};
    }
    at += kCentralHeaderSize + name_length + extra_length + comment_length;
  }
  return std::nullopt;
}

// The local header and the bytes in one read, a second one when the local
// extra field is longer than guessed.
std::string ReadEntryBytes(int fd, const Entry& entry, std::uint64_t file_size) {
  const std::size_t guess = std::min<std::uint64_t>(
      kLocalHeaderSize + entry.name_and_extra + kLocalSlack + entry.compressed_size, file_size - entry.local_offset);
  std::vector<char> bytes = ReadAt(fd, entry.local_offset, guess);
  if (Le(bytes, 0, 4) != 0x04034b50) throw std::runtime_error("no local header where the directory says");
  const std::size_t data_offset = kLocalHeaderSize + Le(bytes, 26, 2) + Le(bytes, 28, 2);
  if (data_offset + entry.compressed_size <= guess) {
    return std::string(&bytes[data_offset], entry.compressed_size);
  }
  bytes = ReadAt(fd, entry.local_offset + data_offset, entry.compressed_size);
  return std::string(bytes.begin(), bytes.end());
}

// True when the archive holds a stored document, whose bytes have been read.
bool ReadComicInfo(const fs::path& archive) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(archive.string() + ": " + strerror(errno));
  struct stat status {};
  bool found = false;
  try {
    if (::fstat(fd, &status) != 0) throw std::runtime_error(strerror(errno));
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const std::optional<Entry> entry = FindComicInfo(fd, size);
    found = entry && ReadEntryBytes(fd, *entry, size).find("<ComicInfo") != std::string::npos;
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_no_change_reader <library>\n");
    return 2;
  }
  try {
    long archives = 0;
    long documents = 0;
    for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
      if (!entry.is_regular_file() || entry.path().extension() != ".cbz") continue;
      ++archives;
      documents += ReadComicInfo(entry.path());
    }
    std::printf("archives %ld documents %ld\n", archives, documents);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bench_no_change_reader: %s\n", failure.what());
    return 1;
  }
  return 0;
}
