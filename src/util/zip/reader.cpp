#include "util/zip/reader.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>

#include "util/zip/byte_order.h"
#include "util/zip/central_directory.h"
#include "util/zip/decoder.h"
#include "util/zip/end_record.h"
#include "util/zip/format.h"
#include "util/zip/inflate_whole.h"
#include "util/zip/source.h"
#include "util/zip/tail_source.h"

namespace {

// Both the compressed input and the decoded output pass through buffers of
// this size, whatever the size of the entry.
constexpr std::size_t kBufferSize = std::size_t{256} * 1024;
constexpr std::uint16_t kEncryptionFlags = kFlagEncrypted | kFlagStrongEncryption;

// Where an entry's compressed bytes begin. Only the local header's
// signature and its name and extra lengths are used: sizes, CRC-32 and
// method come from the central directory, which is authoritative.
std::uint64_t DataStart(const ZipSource& source, const ZipEntry& entry) {
  const std::uint64_t at = entry.local_header_offset;
  if (at > source.Size() || source.Size() - at < kLocalHeaderSize) {
    RaiseZipDataFailure("local header lies beyond the end of the archive");
  }
  std::array<unsigned char, kLocalHeaderSize> bytes{};
  source.ReadAt(at, bytes);
  LECursor header(bytes);
  if (header.U32() != kLocalHeaderSignature) RaiseZipDataFailure("no local header at the recorded offset");
  header.Skip(5 * 2 + 3 * 4);  // version, flags, method, time, date; CRC-32 and both sizes
  const std::uint64_t name_length = header.U16();
  const std::uint64_t extra_length = header.U16();
  const std::uint64_t start = at + kLocalHeaderSize + name_length + extra_length;
  if (start > source.Size() || source.Size() - start < entry.compressed_size) {
    RaiseZipDataFailure("entry data runs past the end of the archive");
  }
  return start;
}

// Passes a piece of content on to the sink, adding it to the CRC-32 so far.
void PassOn(std::span<const unsigned char> piece, std::uint32_t& crc, const ZipChunkSink& sink) {
  crc = libdeflate_crc32(crc, piece.data(), piece.size());
  sink(std::span<const char>(reinterpret_cast<const char*>(piece.data()), piece.size()));
}

void CheckCrc(const ZipEntry& entry, std::uint32_t crc) {
  if (crc != entry.crc32) RaiseZipDataFailure("CRC-32 mismatch");
}

}  // namespace

struct ZipReader::Impl {
  std::string path;
  std::unique_ptr<ZipSource> file;
  // The file with its last bytes held, through which everything is read:
  // the directory lies there, and in a small archive the entries too, so
  // reading them needs no further system call.
  std::unique_ptr<ZipTailSource> source;
  std::vector<ZipEntry> entries;
  std::string comment;
  // Allocated on the first read, left uninitialised: every byte passed on
  // has been read or decoded into them first.
  std::unique_ptr<unsigned char[]> input;
  std::unique_ptr<unsigned char[]> output;

  [[noreturn]] void Fail(const std::string& problem) const { RaiseFailure(FailureKind::kZipUnreadable, path, problem); }
  [[noreturn]] void NameAndRethrow(FailureError& failure, const ZipEntry* entry) const;
  const ZipEntry& EntryAt(std::size_t index) const;
  std::span<const unsigned char> ReadPiece(unsigned char* buffer, std::uint64_t& next, std::uint64_t& left) const;
  void Open();
  void Stream(const ZipEntry& entry, const ZipChunkSink& sink);
  void StreamStored(const ZipEntry& entry, std::uint64_t next, const ZipChunkSink& sink);
  bool StreamInflatedWhole(const ZipEntry& entry, std::uint64_t next, const ZipChunkSink& sink);
  std::optional<ZipContent> InflatedWhole(const ZipEntry& entry, std::uint64_t next) const;
};

// Failures raised below the reader name no subject: it names the archive,
// and the entry when one was being read. A failure that already names its
// subject, such as one that the sink raised, passes unchanged. Called only
// from a handler of `failure`.
void ZipReader::Impl::NameAndRethrow(FailureError& failure, const ZipEntry* entry) const {
  const Failure& raised = failure.failure();
  if (entry != nullptr && raised.subject.empty()) {
    RaiseFailure(Failure{raised.kind, path, "entry \"" + entry->name + "\": " + raised.detail, raised.error});
  }
  failure.NameSubjectIfUnnamed(path);
  throw;
}

const ZipEntry& ZipReader::Impl::EntryAt(std::size_t index) const {
  if (index >= entries.size()) Fail("no entry number " + std::to_string(index));
  return entries[index];
}

// Reads the next piece of an entry's stored bytes, a buffer's worth at most,
// into `buffer`; `next` and `left` move past it.
std::span<const unsigned char> ZipReader::Impl::ReadPiece(unsigned char* buffer, std::uint64_t& next,
                                                          std::uint64_t& left) const {
  const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBufferSize));
  source->ReadAt(next, std::span(buffer, take));
  next += take;
  left -= take;
  return {buffer, take};
}

void ZipReader::Impl::Open() {
  try {
    source = std::make_unique<ZipTailSource>(*file, kZipTailFirstRead);
    ZipCentralDirectory directory = ReadZipCentralDirectory(*source);
    entries = std::move(directory.entries);
    comment = std::move(directory.comment);
  } catch (FailureError& failure) {
    NameAndRethrow(failure, nullptr);
  }
}

// Feeds the compressed bytes through the decoder and the content to the
// sink, never asking the decoder for more than one byte beyond the declared
// size: a stream that would inflate further fails at once.
void ZipReader::Impl::Stream(const ZipEntry& entry, const ZipChunkSink& sink) {
  const auto decoder = MakeZipDecoder(entry);
  std::uint64_t next = DataStart(*source, entry);
  // Some writers store an empty file under a compression method with no
  // compressed bytes at all; there is no stream to decode.
  if (entry.compressed_size == 0 && entry.uncompressed_size == 0) {
    CheckCrc(entry, 0);
    return;
  }
  if (!output) output = std::make_unique_for_overwrite<unsigned char[]>(kBufferSize);
  if (entry.method == kMethodStored && entry.compressed_size == entry.uncompressed_size) {
    StreamStored(entry, next, sink);
    return;
  }
  if (entry.method == kMethodDeflate && StreamInflatedWhole(entry, next, sink)) return;
  if (!input) input = std::make_unique_for_overwrite<unsigned char[]>(kBufferSize);
  std::uint64_t unread = entry.compressed_size;
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  std::span<const unsigned char> pending;
  for (;;) {
    if (pending.empty() && unread > 0) pending = ReadPiece(input.get(), next, unread);
    const std::uint64_t room = entry.uncompressed_size - produced + 1;  // may wrap to 0 at 2^64-1
    const std::size_t out_size =
        room == 0 ? kBufferSize : static_cast<std::size_t>(std::min<std::uint64_t>(room, kBufferSize));
    const ZipDecodeStep step = decoder->Decode(pending, std::span(output.get(), out_size), unread == 0);
    pending = pending.subspan(step.consumed);
    if (step.produced > entry.uncompressed_size - produced)
      RaiseZipDataFailure("content longer than its declared size");
    if (step.produced > 0) {
      produced += step.produced;
      PassOn(std::span(output.get(), step.produced), crc, sink);
    }
    if (step.finished) break;
    if (step.consumed == 0 && step.produced == 0) {
      if (unread == 0 && pending.empty()) RaiseZipDataFailure("compressed data ends early");
      if (!pending.empty()) RaiseZipDataFailure("compressed data cannot be decoded");
    }
  }
  if (produced != entry.uncompressed_size) RaiseZipDataFailure("content shorter than its declared size");
  CheckCrc(entry, crc);
}

// Stored content whose sizes agree is its own decoding: it is read straight
// into the output buffer, sparing the decoder's copy, and its CRC-32 is
// verified like any other's.
void ZipReader::Impl::StreamStored(const ZipEntry& entry, std::uint64_t next, const ZipChunkSink& sink) {
  std::uint32_t crc = 0;
  for (std::uint64_t left = entry.uncompressed_size; left > 0;) PassOn(ReadPiece(output.get(), next, left), crc, sink);
  CheckCrc(entry, crc);
}

// A deflated entry small enough to hold whole, decoded in one call. False,
// with nothing passed on, when it is too large or does not decode to
// exactly its declared size: the streaming decoder then reads it.
bool ZipReader::Impl::StreamInflatedWhole(const ZipEntry& entry, std::uint64_t next, const ZipChunkSink& sink) {
  const std::optional<ZipContent> content = InflatedWhole(entry, next);
  if (!content) return false;
  // Passed on in the pieces a streamed entry comes in, so that what the
  // sink sees does not depend on how the entry was decoded.
  std::uint32_t crc = 0;
  for (std::size_t at = 0; at < content->size; at += kBufferSize) {
    PassOn(std::span(content->bytes.get() + at, std::min(kBufferSize, content->size - at)), crc, sink);
  }
  CheckCrc(entry, crc);
  return true;
}

// Reads nothing but through `source`, whose reads are positioned: safe on
// several threads at once.
std::optional<ZipContent> ZipReader::Impl::InflatedWhole(const ZipEntry& entry, std::uint64_t next) const {
  if (entry.compressed_size > kInflateWholeLimit || entry.uncompressed_size > kInflateWholeLimit) return std::nullopt;
  const auto compressed_size = static_cast<std::size_t>(entry.compressed_size);
  const auto compressed = std::make_unique_for_overwrite<unsigned char[]>(compressed_size);
  source->ReadAt(next, std::span(compressed.get(), compressed_size));
  ZipContent content{std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(entry.uncompressed_size)),
                     static_cast<std::size_t>(entry.uncompressed_size)};
  if (!InflateWhole(std::span(compressed.get(), compressed_size), std::span(content.bytes.get(), content.size))) {
    return std::nullopt;
  }
  return content;
}

ZipReader::ZipReader(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  try {
    impl_->file = OpenZipFileSource(path);
  } catch (FailureError& failure) {
    impl_->NameAndRethrow(failure, nullptr);
  }
  impl_->Open();
}

ZipReader::ZipReader(const std::string& path, int fd, std::uint64_t size) : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  impl_->file = MakeZipFileSource(fd, size);
  impl_->Open();
}

ZipReader::ZipReader(const std::string& name, std::span<const unsigned char> bytes) : impl_(std::make_unique<Impl>()) {
  impl_->path = name;
  impl_->file = MakeZipMemorySource(bytes);
  impl_->Open();
}

ZipReader::~ZipReader() = default;

const std::string& ZipReader::path() const { return impl_->path; }

std::uint64_t ZipReader::size() const { return impl_->file->Size(); }

const std::vector<ZipEntry>& ZipReader::entries() const { return impl_->entries; }

const std::string& ZipReader::comment() const { return impl_->comment; }

void ZipReader::ShowEntriesAs(std::vector<ZipEntry> entries) { impl_->entries = std::move(entries); }

ZipStoredSpan ZipReader::StoredSpan(std::size_t index) const {
  const ZipEntry& entry = impl_->EntryAt(index);
  try {
    return {entry.local_header_offset, DataStart(*impl_->source, entry) + entry.compressed_size};
  } catch (FailureError& failure) {
    impl_->NameAndRethrow(failure, &entry);
  }
}

void ZipReader::ReadEntry(std::size_t index, const ZipChunkSink& sink) {
  const ZipEntry& entry = impl_->EntryAt(index);
  if (entry.flags & kEncryptionFlags) {
    impl_->Fail("entry \"" + entry.name + "\" is encrypted and cannot be read without a password");
  }
  try {
    impl_->Stream(entry, sink);
  } catch (FailureError& failure) {
    impl_->NameAndRethrow(failure, &entry);
  }
}

std::optional<ZipContent> ZipReader::DecodeWhole(std::size_t index) const noexcept {
  try {
    if (index >= impl_->entries.size()) return std::nullopt;
    const ZipEntry& entry = impl_->entries[index];
    if (entry.method != kMethodDeflate || (entry.flags & kEncryptionFlags) != 0) return std::nullopt;
    std::optional<ZipContent> content = impl_->InflatedWhole(entry, DataStart(*impl_->source, entry));
    if (content && libdeflate_crc32(0, content->bytes.get(), content->size) != entry.crc32) return std::nullopt;
    return content;
  } catch (...) {
    // Unreadable, or no memory: the entry is read again, in order, and
    // whatever failure that meets is told there.
    return std::nullopt;
  }
}

std::string ZipReader::ReadEntry(std::size_t index) {
  std::string content;
  if (index < impl_->entries.size()) {
    // Reserve no more than the archive could hold stored; compressed
    // entries grow the string as their content arrives.
    content.reserve(static_cast<std::size_t>(std::min(impl_->entries[index].uncompressed_size, impl_->source->Size())));
  }
  ReadEntry(index, [&content](std::span<const char> chunk) { content.append(chunk.data(), chunk.size()); });
  return content;
}
