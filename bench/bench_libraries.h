#pragma once

// The libraries that the benchmarks run the tool over, written directly as
// minimal zip archives: no compressor process to start, the same bytes on
// every machine for the same arguments (pages are drawn from a seeded
// generator, entry times are fixed), so that a test can keep what the tool
// makes of them. Entries are stored unless said otherwise.

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bench_libraries {

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

struct Entry {
  std::string name;
  std::string content;
  std::uint16_t method = kStored;
};

// 2024-01-01 12:00:00 in the MS-DOS fields of a zip header.
constexpr std::uint16_t kEntryTime = 12 << 11;
constexpr std::uint16_t kEntryDate = ((2024 - 1980) << 9) | (1 << 5) | 1;

inline void PutLE16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

inline void PutLE32(std::string& out, std::uint32_t value) {
  PutLE16(out, value & 0xFFFF);
  PutLE16(out, value >> 16);
}

inline void PutLE64(std::string& out, std::uint64_t value) {
  PutLE32(out, static_cast<std::uint32_t>(value));
  PutLE32(out, static_cast<std::uint32_t>(value >> 32));
}

inline std::string Deflate(const std::string& content) {
  const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(6), libdeflate_free_compressor);
  if (!compressor) throw std::runtime_error("no deflate compressor");
  std::string packed(libdeflate_deflate_compress_bound(compressor.get(), content.size()), '\0');
  packed.resize(
      libdeflate_deflate_compress(compressor.get(), content.data(), content.size(), packed.data(), packed.size()));
  return packed;
}

// A zip archive written entry by entry, in the order added: local headers
// with the sizes and CRC-32 known up front, no extra fields, no comment; only
// the central directory is held until Finish. More than 65,535 entries take
// the zip64 end records; no archive here comes near 4 GiB.
class ZipFile {
 public:
  explicit ZipFile(const std::filesystem::path& path) : path_(path), out_(path, std::ios::binary) {}

  void Add(const Entry& entry) {
    const std::string data = entry.method == kDeflated ? Deflate(entry.content) : entry.content;
    std::string fields;  // from the version needed to the name's length
    PutLE16(fields, 20);
    PutLE16(fields, 0);
    PutLE16(fields, entry.method);
    PutLE16(fields, kEntryTime);
    PutLE16(fields, kEntryDate);
    PutLE32(fields, static_cast<std::uint32_t>(libdeflate_crc32(0, entry.content.data(), entry.content.size())));
    PutLE32(fields, static_cast<std::uint32_t>(data.size()));
    PutLE32(fields, static_cast<std::uint32_t>(entry.content.size()));
    PutLE16(fields, static_cast<std::uint32_t>(entry.name.size()));
    PutLE32(central_, 0x02014B50);
    PutLE16(central_, (3 << 8) | 20);  // made by Unix, so that the mode below is read
    central_ += fields;
    PutLE16(central_, 0);  // extra field
    PutLE16(central_, 0);  // comment
    PutLE16(central_, 0);  // disk
    PutLE16(central_, 0);  // internal attributes
    PutLE32(central_, 0100644u << 16);
    PutLE32(central_, static_cast<std::uint32_t>(written_));
    central_ += entry.name;
    std::string header;
    PutLE32(header, 0x04034B50);
    header += fields;
    PutLE16(header, 0);  // extra field
    header += entry.name;
    Write(header);
    Write(data);
    ++count_;
  }

  void Finish() {
    const std::uint64_t central_offset = written_;
    std::string end;
    if (count_ > 0xFFFF) {
      PutLE32(end, 0x06064B50);
      PutLE64(end, 44);  // the size of the rest of the record
      PutLE16(end, 45);
      PutLE16(end, 45);
      PutLE32(end, 0);  // this disk
      PutLE32(end, 0);  // the disk of the central directory
      PutLE64(end, count_);
      PutLE64(end, count_);
      PutLE64(end, central_.size());
      PutLE64(end, central_offset);
      PutLE32(end, 0x07064B50);
      PutLE32(end, 0);  // the disk of the record
      PutLE64(end, central_offset + central_.size());
      PutLE32(end, 1);  // disks
    }
    const auto classic_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count_, 0xFFFF));
    PutLE32(end, 0x06054B50);
    PutLE32(end, 0);  // this disk, the disk of the central directory
    PutLE16(end, classic_count);
    PutLE16(end, classic_count);
    PutLE32(end, static_cast<std::uint32_t>(central_.size()));
    PutLE32(end, static_cast<std::uint32_t>(central_offset));
    PutLE16(end, 0);  // comment
    Write(central_);
    Write(end);
    if (!out_.flush()) throw std::runtime_error("cannot write " + path_.string());
  }

 private:
  void Write(const std::string& bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    written_ += bytes.size();
  }

  std::filesystem::path path_;
  std::ofstream out_;
  std::string central_;
  std::uint64_t written_ = 0;
  std::uint64_t count_ = 0;
};

inline void WriteZip(const std::filesystem::path& path, const std::vector<Entry>& entries) {
  ZipFile zip(path);
  for (const Entry& entry : entries) zip.Add(entry);
  zip.Finish();
}

// Page content from one seeded generator, the same on every machine.
class Pages {
 public:
  explicit Pages(std::uint64_t seed) : random_(seed) {}

  // Bytes as a camera's JPEG data are to a stored archive: incompressible.
  std::string Noise(std::size_t size) {
    std::string page(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
      std::uint64_t value = random_();
      for (std::size_t b = i; b < size && b < i + 8; ++b, value >>= 8) page[b] = static_cast<char>(value);
    }
    return page;
  }

  // Bytes drawn from 64 values, as JPEG data are to deflate: almost
  // incompressible, yet coded with Huffman blocks that must be decoded
  // (fully random bytes would be stored blocks, which cost nothing to
  // inflate).
  std::string SixtyFourValues(std::size_t size) {
    std::string page(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
      std::uint64_t value = random_();
      for (std::size_t b = i; b < size && b < i + 8; ++b, value >>= 8) page[b] = static_cast<char>((value & 63) * 3);
    }
    return page;
  }

  // Half noise (as image data), half repeated text, so that a deflated
  // archive has something to save.
  std::string HalfText(std::size_t size) {
    std::string page = Noise(size / 2);
    static const std::string text = "scanlation page data, line after line; ";
    for (std::size_t i = page.size(); i < size; ++i) page += text[i % text.size()];
    return page;
  }

 private:
  std::mt19937_64 random_;
};

inline std::string Numbered(const char* format, int number) {
  char text[64];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

inline std::string PageName(int page) { return Numbered("%03d.jpg", page + 1); }

inline std::string OldDocument(int archive) {
  return "<?xml version='1.0' encoding='utf-8'?>\n<ComicInfo><Title>Old title " + std::to_string(archive) +
         "</Title></ComicInfo>";
}

// The library of small archives that the runs-over-a-library benchmarks
// measure: folders of 20 archives of three incompressible 4 KiB pages. With
// so little to read and write, the time goes to what a run does per archive
// (the flushes, the system calls), which is what they measure. With
// `every_other_documented`, every other archive already holds a
// ComicInfo.xml, so that a run both updates and creates documents.
constexpr int kArchivesPerFolder = 20;
constexpr int kPages = 3;
constexpr int kPageKib = 4;

inline void BuildSmallLibrary(const std::filesystem::path& library, int archives, bool every_other_documented) {
  Pages pages(20);
  for (int n = 0; n < archives; ++n) {
    const std::string series = Numbered("Series %04d", n / kArchivesPerFolder + 1);
    std::filesystem::create_directories(library / series);
    std::vector<Entry> entries;
    entries.reserve(kPages + 1);
    for (int p = 0; p < kPages; ++p) entries.push_back({PageName(p), pages.Noise(std::size_t{kPageKib} * 1024)});
    if (every_other_documented && n % 2) entries.push_back({"ComicInfo.xml", OldDocument(n)});
    WriteZip(library / series / (series + Numbered(" - v%02d.cbz", n % kArchivesPerFolder + 1)), entries);
  }
}

// The end-to-end library: about ten series folders (one for fewer than
// twenty archives), volumes spread over them in turn, `pages` incompressible
// pages of `page_kib` each; every other archive already holds a document.
inline void BuildSeriesLibrary(const std::filesystem::path& library, int archives, int pages, int page_kib) {
  Pages content(12);
  const int series_count = std::max(1, archives / 10);
  for (int n = 0; n < archives; ++n) {
    const std::string series = Numbered("Series %02d", n % series_count + 1);
    std::filesystem::create_directories(library / series);
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(pages) + 1);
    for (int p = 0; p < pages; ++p) {
      entries.push_back({PageName(p), content.Noise(static_cast<std::size_t>(page_kib) * 1024)});
    }
    if (n % 2) entries.push_back({"ComicInfo.xml", OldDocument(n)});
    WriteZip(library / series / (series + Numbered(" - v%02d.cbz", n / series_count + 1)), entries);
  }
}

// A library of deflated archives and its stored twin: the same pages under
// the same names, in ten series folders.
inline void BuildDeflatedLibraries(const std::filesystem::path& deflated, const std::filesystem::path& stored,
                                   int archives, int pages, int page_kib) {
  Pages content(31);
  for (int a = 0; a < archives; ++a) {
    const std::filesystem::path name =
        std::filesystem::path(Numbered("Series %02d", a % 10)) / Numbered("Book %03d.cbz", a);
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(pages));
    for (int p = 0; p < pages; ++p) {
      entries.push_back(
          {Numbered("%03d.jpg", p), content.SixtyFourValues(static_cast<std::size_t>(page_kib) * 1024), kDeflated});
    }
    for (const auto& [root, method] : {std::pair{deflated, kDeflated}, std::pair{stored, kStored}}) {
      for (Entry& entry : entries) entry.method = method;
      std::filesystem::create_directories((root / name).parent_path());
      WriteZip(root / name, entries);
    }
  }
}

// The library of the memory benchmark: `archives` archives of one 1 KiB
// page each, `per_folder` to a folder, so that the listing, not the
// archives, is what grows. Built quickly even for a million archives.
inline void BuildTinyLibrary(const std::filesystem::path& library, int archives, int per_folder) {
  Pages content(1);
  std::filesystem::path folder;
  for (int n = 0; n < archives; ++n) {
    if (n % per_folder == 0) {
      folder = library / Numbered("Series %05d", n / per_folder + 1);
      std::filesystem::create_directories(folder);
    }
    WriteZip(folder / Numbered("Volume %07d.cbz", n + 1), {{"001.jpg", content.Noise(1024)}});
  }
}

// One archive of `entries` small pages (100 bytes each), the shape that
// makes an archive's own tables, not its pages, what a rewrite holds.
inline void BuildManyEntryArchive(const std::filesystem::path& path, int entries, std::uint64_t seed) {
  Pages content(seed);
  ZipFile zip(path);
  for (int p = 0; p < entries; ++p) zip.Add({Numbered("page %06d.jpg", p + 1), content.Noise(100)});
  zip.Finish();
}

// A folder of `archives` such archives.
inline void BuildManyEntryLibrary(const std::filesystem::path& library, int archives, int entries) {
  std::filesystem::create_directories(library);
  for (int a = 0; a < archives; ++a) {
    BuildManyEntryArchive(library / Numbered("Book %04d.cbz", a + 1), entries, static_cast<std::uint64_t>(a));
  }
}

// The archives of the one-archive rewrite benchmark, one stored and one
// deflated: the same `pages` pages of 200 KB to 2 MB, of half text.
inline void BuildLargeArchives(const std::filesystem::path& stored, const std::filesystem::path& deflated, int pages) {
  Pages content(7);
  std::mt19937_64 sizes(3);
  ZipFile stored_zip(stored);
  ZipFile deflated_zip(deflated);
  for (int p = 0; p < pages; ++p) {
    Entry entry{Numbered("%04d.jpg", p + 1), content.HalfText(200'000 + sizes() % 1'800'001)};
    stored_zip.Add(entry);
    entry.method = kDeflated;
    deflated_zip.Add(entry);
  }
  stored_zip.Finish();
  deflated_zip.Finish();
}

// One archive as a zip tool leaves a scanned book: `pages` pages of 200 KB
// to 2 MB of JPEG-like data, deflated (1,290 pages make about 1 GiB).
inline void BuildDeflatedBook(const std::filesystem::path& path, int pages) {
  Pages content(11);
  std::mt19937_64 sizes(5);
  ZipFile zip(path);
  for (int p = 0; p < pages; ++p) {
    zip.Add({Numbered("%04d.jpg", p + 1), content.SixtyFourValues(200'000 + sizes() % 1'800'001), kDeflated});
  }
  zip.Finish();
}

}  // namespace bench_libraries
