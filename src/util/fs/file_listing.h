#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "util/file_id.h"

// The files a search of a folder tree found, held compactly: every folder
// once, as its name in its parent folder, and every file as its name in its
// folder. Memory thus grows with the names' own lengths, not with the depth
// of the tree times the number of files, as whole paths would (a tree 1,000
// levels deep of long names has paths of 100 KB). Paths are put together
// only when asked for.
//
// Files are found a folder at a time, and names found one after another
// tend to share their start and their end ("Volume 0000123.cbz"), so each
// file is stored as what it keeps of the name found before it: how many
// bytes from the start and from the end, and the bytes in between. A
// library of a million archives so takes a few bytes per archive, read back
// in order by a Cursor. The stored bytes fill blocks of a fixed size that
// are never moved, so the listing never holds two copies of itself while it
// grows.
class FileListing {
 public:
  static constexpr std::size_t kNoFolder = std::numeric_limits<std::size_t>::max();

  // Files, in the order they were found.
  std::size_t size() const { return file_count_; }
  bool empty() const { return file_count_ == 0; }

  // Reads the files in the order they were found.
  class Cursor {
   public:
    explicit Cursor(const FileListing& listing) : listing_(listing) {}
    // Moves to the next file (the first, at the first call); false once
    // there is none.
    bool Next();
    std::size_t folder() const { return folder_; }
    std::string_view name() const { return name_; }

   private:
    std::uint32_t ReadNumber();

    const FileListing& listing_;
    std::size_t run_ = 0;
    std::size_t left_in_run_ = 0;
    std::size_t block_ = 0;
    std::size_t offset_ = 0;
    std::size_t folder_ = kNoFolder;
    std::string name_;
  };

  // The folder's path, then the name, joined by "/" (none added after a
  // start that already ends with one).
  std::string FilePath(std::size_t folder, std::string_view name) const;

  // Folders: the start is folder 0, its own name the start path as given.
  std::size_t ParentOf(std::size_t folder) const {
    return folders_[folder].parent == kNoParent ? kNoFolder : folders_[folder].parent;
  }
  std::string_view FolderName(std::size_t folder) const {
    return folder_names_.At(folders_[folder].name, folders_[folder].name_size);
  }
  // The start path exactly as given, then each name down to the folder,
  // joined by "/" (none added after a start that already ends with one).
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
  // Bytes kept in blocks of a fixed size, each reserved once and never
  // moved: a piece that does not fit in the last block starts the next one
  // (a block of its own when it is larger than a block).
  class Blocks {
   public:
    struct Position {
      std::uint32_t block = 0;
      std::uint32_t offset = 0;
    };
    Position Append(std::string_view piece);
    std::string_view At(Position at, std::size_t size) const {
      return std::string_view(blocks_[at.block]).substr(at.offset, size);
    }
    const std::string& operator[](std::size_t block) const { return blocks_[block]; }
    void Trim();

   private:
    std::vector<std::string> blocks_;
  };
  // 32 bytes a folder, besides its name.
  struct Folder {
    Blocks::Position name;
    std::uint32_t name_size = 0;
    std::uint32_t parent = kNoParent;
    FileId identity;
  };
  static constexpr std::uint32_t kNoParent = std::numeric_limits<std::uint32_t>::max();
  // Files found one after another in the same folder.
  struct Run {
    std::uint32_t folder = 0;
    std::uint32_t files = 0;
  };

  void AppendFolderPath(std::size_t folder, std::string& path) const;

  std::deque<Folder> folders_;
  Blocks folder_names_;
  std::deque<Run> runs_;
  Blocks file_names_;  // each file as what it keeps of the one before
  std::size_t file_count_ = 0;
  std::string last_name_;  // of the file added last, which the next one is stored against
};
