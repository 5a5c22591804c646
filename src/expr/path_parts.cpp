#include "expr/path_parts.h"

#include <vector>

#include "util/text.h"

namespace {

// Adds the folder names of path to chain: "." and empty names stay where
// they are, ".." goes up one (and stays at the root).
void WalkFolders(std::string_view path, std::vector<std::string_view>& chain) {
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(begin, end - begin);
    if (name == "..") {
      if (!chain.empty()) chain.pop_back();
    } else if (!name.empty() && name != ".") {
      chain.push_back(name);
    }
    begin = end + 1;
  }
}

// The two innermost folders of the chain that holds the file.
void NameFoldersWithin(std::string_view folder, std::string_view working_folder, bool absolute, PathParts& parts) {
  std::vector<std::string_view> chain;
  if (!absolute) WalkFolders(working_folder, chain);
  WalkFolders(folder, chain);
  if (!chain.empty()) parts.currentfolder = chain.back();
  if (chain.size() >= 2) parts.parentfolder = chain[chain.size() - 2];
}

}  // namespace

std::string_view FolderPart(std::string_view text) {
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view folder = text.substr(0, slash + 1);
  // A folder part made of slashes only ("/", "//") is the root and stays.
  const std::size_t last_kept = folder.find_last_not_of('/');
  if (last_kept == std::string_view::npos) return folder;
  return folder.substr(0, last_kept + 1);
}

PathParts GetPathParts(std::string_view filepath, std::string_view working_folder) {
  PathParts parts;
  parts.fullpath = filepath;
  const std::string_view file_name = LastName(filepath);
  const std::string_view folder = FolderPart(filepath);
  if (working_folder.empty()) {
    parts.currentfolder = LastName(folder);
    parts.parentfolder = LastName(FolderPart(folder));
  } else {
    NameFoldersWithin(folder, working_folder, filepath.starts_with('/'), parts);
  }

  // Only the last dot opens the extension, and only when something other
  // than dots stands before it: ".cbz" and "..cbz" are names without one.
  const std::size_t dot = file_name.rfind('.');
  const bool has_extension =
      dot != std::string_view::npos && file_name.substr(0, dot).find_first_not_of('.') != std::string_view::npos;
  if (has_extension) {
    parts.filename = file_name.substr(0, dot);
    parts.ext = file_name.substr(dot);
  } else {
    parts.filename = file_name;
  }
  return parts;
}
