#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "util/file_id.h"

// The files a search of a folder tree found, held compactly: every folder
// once, as its name in its parent folder, and every file as its name in its
// folder, the names side by side in one arena. Memory thus grows with the
// names' own lengths, not with the depth of the tree times the number of
// files, as whole paths would (a tree 1,000 levels deep of long names has
// paths of 100 KB). Paths are put together only when asked for.
class FileListing {
 public:
  static constexpr std::size_t kNoFolder = std::numeric_limits<std::size_t>::max();

  // Files, in the order they were found.
  std::size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }
  std::size_t FolderOf(std::size_t file) const { return files_[file].folder; }
  std::string_view Name(std::size_t file) const { return Text(Span{files_[file].name_offset, files_[file].name_size}); }
  // The start path exactly as given, then each name down to the file, joined
  // by "/" (none added after a start that already ends with one).
  std::string Path(std::size_t file) const;

  // Folders: the start is folder 0, its own name the start path as given.
  std::size_t ParentOf(std::size_t folder) const { return folders_[folder].parent; }
  std::string_view FolderName(std::size_t folder) const { return Text(folders_[folder].name); }
  std::string FolderPath(std::size_t folder) const;
  // The folders from the start down to `folder`, the start first.
  std::vector<std::size_t> ChainTo(std::size_t folder) const;
  // Whether `status` is the folder that was listed (device and inode).
  bool IsListedFolder(std::size_t folder, const struct stat& status) const;

  // Building, by the search.
  std::size_t AddFolder(std::size_t parent, std::string_view name);
  void SetIdentity(std::size_t folder, const struct stat& status);
  void AddFile(std::size_t folder, std::string_view name);
  // Gives back what the tables reserved beyond their size.
  void Trim();

 private:
  struct Span {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
  };
  struct Folder {
    std::size_t parent = kNoFolder;
    Span name;
    FileId identity;
  };
  // 16 bytes a file, besides its name.
  struct File {
    std::uint64_t name_offset = 0;
    std::uint32_t name_size = 0;
    std::uint32_t folder = 0;
  };

  std::string_view Text(const Span& span) const { return std::string_view(arena_).substr(span.offset, span.size); }
  Span Store(std::string_view name);
  void AppendFolderPath(std::size_t folder, std::string& path) const;

  std::string arena_;
  std::vector<Folder> folders_;
  std::vector<File> files_;
};
