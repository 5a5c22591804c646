#include "util/fs/file_listing.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Large enough that a block holds thousands of names, small enough that
// the space left at the end of the last one does not count.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

// A number in 7-bit groups, the lowest first, each with the top bit set
// when another follows: one byte for every length of a file's name.
void PutNumber(std::string& out, std::uint32_t number) {
  while (number >= 0x80) {
    out += static_cast<char>((number & 0x7F) | 0x80);
    number >>= 7;
  }
  out += static_cast<char>(number);
}

// The bytes kept from the end and the length of the bytes between are
// mostly short (".cbz" and a few digits): both below 15 and 16 share one
// byte; otherwise a byte of all ones is followed by both in full.
constexpr unsigned kBothFollow = 0xFF;

void PutEndAndBetween(std::string& out, std::uint32_t kept_end, std::uint32_t between) {
  if (kept_end < 15 && between < 16) {
    out += static_cast<char>(kept_end << 4 | between);
    return;
  }
  out += static_cast<char>(kBothFollow);
  PutNumber(out, kept_end);
  PutNumber(out, between);
}

std::uint32_t CheckedSize(std::string_view name) {
  // A name is at most NAME_MAX bytes; only the start path, given by the
  // user, could be longer.
  if (name.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("a name too long to list");
  return static_cast<std::uint32_t>(name.size());
}

}  // namespace

bool FileListing::Cursor::Next() {
  while (left_in_run_ == 0) {
    if (run_ == listing_.runs_.size()) return false;
    folder_ = listing_.runs_[run_].folder;
    left_in_run_ = listing_.runs_[run_].files;
    ++run_;
  }
  --left_in_run_;
  if (offset_ == listing_.file_names_[block_].size()) {
    ++block_;
    offset_ = 0;
  }
  const std::uint32_t kept_start = ReadNumber();
  const auto packed = static_cast<unsigned char>(listing_.file_names_[block_][offset_++]);
  const std::uint32_t kept_end = packed == kBothFollow ? ReadNumber() : packed >> 4;
  const std::uint32_t between = packed == kBothFollow ? ReadNumber() : packed & 0x0F;
  name_.replace(kept_start, name_.size() - kept_start - kept_end,
                std::string_view(listing_.file_names_[block_]).substr(offset_, between));
  offset_ += between;
  return true;
}

std::uint32_t FileListing::Cursor::ReadNumber() {
  const std::string& block = listing_.file_names_[block_];
  std::uint32_t number = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(block[offset_++]);
    number |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return number;
  }
}

std::string FileListing::FilePath(std::size_t folder, std::string_view name) const {
  std::string path;
  AppendFolderPath(folder, path);
  if (path.empty() || path.back() != '/') path += '/';
  path.append(name);
  return path;
}

std::string FileListing::FolderPath(std::size_t folder) const {
  std::string path;
  AppendFolderPath(folder, path);
  return path;
}

std::vector<std::size_t> FileListing::ChainTo(std::size_t folder) const {
  std::vector<std::size_t> chain;
  for (std::size_t at = folder; at != kNoFolder; at = ParentOf(at)) chain.push_back(at);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Sized once, then filled, so that a path of 100 KB is not copied level by level.
void FileListing::AppendFolderPath(std::size_t folder, std::string& path) const {
  const std::vector<std::size_t> chain = ChainTo(folder);
  std::size_t length = 0;
  for (const std::size_t at : chain) length += folders_[at].name_size + 1;
  path.reserve(path.size() + length + 1);
  for (const std::size_t at : chain) {
    if (at != chain.front() && (path.empty() || path.back() != '/')) path += '/';
    path.append(FolderName(at));
  }
}

bool FileListing::IsListedFolder(std::size_t folder, const struct stat& status) const {
  return folders_[folder].identity == FileId::Of(status);
}

std::size_t FileListing::AddFolder(std::size_t parent, std::string_view name) {
  // The last index is kept for the start's missing parent.
  if (folders_.size() >= kNoParent) throw std::length_error("too many folders to list");
  const std::uint32_t size = CheckedSize(name);
  const std::uint32_t parent_index = parent == kNoFolder ? kNoParent : static_cast<std::uint32_t>(parent);
  folders_.push_back(Folder{folder_names_.Append(name), size, parent_index, {}});
  return folders_.size() - 1;
}

void FileListing::SetIdentity(std::size_t folder, const struct stat& status) {
  folders_[folder].identity = FileId::Of(status);
}

void FileListing::AddFile(std::size_t folder, std::string_view name) {
  CheckedSize(name);
  if (runs_.empty() || runs_.back().folder != folder ||
      runs_.back().files == std::numeric_limits<std::uint32_t>::max()) {
    runs_.push_back(Run{static_cast<std::uint32_t>(folder), 0});
  }
  const std::string_view last = last_name_;
  const auto kept_start =
      static_cast<std::size_t>(std::mismatch(name.begin(), name.end(), last.begin(), last.end()).first - name.begin());
  const auto kept_end =
      static_cast<std::size_t>(std::mismatch(name.rbegin(), name.rend() - static_cast<std::ptrdiff_t>(kept_start),
                                             last.rbegin(), last.rend() - static_cast<std::ptrdiff_t>(kept_start))
                                   .first -
                               name.rbegin());
  const std::string_view between = name.substr(kept_start, name.size() - kept_start - kept_end);
  std::string record;
  PutNumber(record, static_cast<std::uint32_t>(kept_start));
  PutEndAndBetween(record, static_cast<std::uint32_t>(kept_end), static_cast<std::uint32_t>(between.size()));
  record.append(between);
  file_names_.Append(record);
  ++runs_.back().files;
  ++file_count_;
  last_name_.assign(name);
}

void FileListing::Trim() {
  folders_.shrink_to_fit();
  folder_names_.Trim();
  runs_.shrink_to_fit();
  file_names_.Trim();
}

FileListing::Blocks::Position FileListing::Blocks::Append(std::string_view piece) {
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < piece.size()) {
    if (blocks_.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many names to list");
    blocks_.emplace_back().reserve(std::max(kBlockSize, piece.size()));
  }
  std::string& block = blocks_.back();
  const Position at{static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size())};
  block.append(piece);
  return at;
}

void FileListing::Blocks::Trim() {
  if (!blocks_.empty()) blocks_.back().shrink_to_fit();
  blocks_.shrink_to_fit();
}
