#include "expr/path_parts.h"

#include "util/text.h"

std::string_view FolderPart(std::string_view text) {
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view folder = text.substr(0, slash + 1);
  // A folder part made of slashes only ("/", "//") is the root and stays.
  const std::size_t last_kept = folder.find_last_not_of('/');
  if (last_kept == std::string_view::npos) return folder;
  return folder.substr(0, last_kept + 1);
}

PathParts GetPathParts(std::string_view filepath) {
  PathParts parts;
  parts.fullpath = filepath;
  const std::string_view file_name = LastName(filepath);
  const std::string_view folder = FolderPart(filepath);
  parts.currentfolder = LastName(folder);
  parts.parentfolder = LastName(FolderPart(folder));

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
