#pragma once

// A chain of nested folders deeper than any path may name: built, read and
// removed by descriptors, one level at a time.

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

class FolderChain {
 public:
  // Makes `depth` folders named `name`, each inside the one before, the
  // first inside `top` (which must exist).
  FolderChain(const std::filesystem::path& top, const std::string& name, int depth);
  // Removes the chain and everything in it.
  ~FolderChain();
  FolderChain(const FolderChain&) = delete;
  FolderChain& operator=(const FolderChain&) = delete;

  // The path of the folder at `level` (0 is `top`, `depth` the last) as
  // `top` joined with the names: longer than PATH_MAX if the chain is.
  std::string PathAt(int level) const;
  // Writes or reads the file `file` in the folder at `level`; throws when it cannot.
  void WriteAt(int level, const std::string& file, std::string_view content) const;
  std::string ReadAt(int level, const std::string& file) const;

 private:
  // A descriptor of the folder at `level`, reached from `top` name by name.
  int OpenLevel(int level) const;

  std::filesystem::path top_;
  std::string name_;
  int depth_ = 0;
};

}  // namespace test_support
