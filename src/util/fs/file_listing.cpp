#include "util/fs/file_listing.h"

#include <algorithm>
#include <stdexcept>

std::string FileListing::Path(std::size_t file) const {
  std::string path;
  AppendFolderPath(files_[file].folder, path);
  if (path.empty() || path.back() != '/') path += '/';
  path.append(Name(file));
  return path;
}

std::string FileListing::FolderPath(std::size_t folder) const {
  std::string path;
  AppendFolderPath(folder, path);
  return path;
}

std::vector<std::size_t> FileListing::ChainTo(std::size_t folder) const {
  std::vector<std::size_t> chain;
  for (std::size_t at = folder; at != kNoFolder; at = folders_[at].parent) chain.push_back(at);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Sized once, then filled, so that a path of 100 KB is not copied level by level.
void FileListing::AppendFolderPath(std::size_t folder, std::string& path) const {
  const std::vector<std::size_t> chain = ChainTo(folder);
  std::size_t length = 0;
  for (const std::size_t at : chain) length += folders_[at].name.size + 1;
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
  folders_.push_back(Folder{parent, Store(name), {}});
  return folders_.size() - 1;
}

void FileListing::SetIdentity(std::size_t folder, const struct stat& status) {
  folders_[folder].identity = FileId::Of(status);
}

void FileListing::AddFile(std::size_t folder, std::string_view name) {
  if (folder > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many folders in a listing");
  const Span stored = Store(name);
  files_.push_back(File{stored.offset, stored.size, static_cast<std::uint32_t>(folder)});
}

void FileListing::Trim() {
  arena_.shrink_to_fit();
  folders_.shrink_to_fit();
  files_.shrink_to_fit();
}

FileListing::Span FileListing::Store(std::string_view name) {
  // A name is at most NAME_MAX bytes; only the start path, given by the
  // user, could be longer.
  if (name.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("a name too long to list");
  const Span span{arena_.size(), static_cast<std::uint32_t>(name.size())};
  arena_.append(name);
  return span;
}
