#pragma once

#include <string>
#include <string_view>

// The values of the five path variables for one archive path. "/" is the
// only separator and nothing is made absolute or looked up: the values come
// from the path text and, where the path names a folder by ".", ".." or not
// at all, from the working folder's own path.
struct PathParts {
  std::string filename;       // <filename>: the file name without its extension
  std::string currentfolder;  // <currentfolder>: the folder that holds the file
  std::string parentfolder;   // <parentfolder>: the folder above that one
  std::string fullpath;       // <fullpath>: the path exactly as received
  std::string ext;            // <ext>: the extension, its dot included
};

// The parts of filepath. With a working folder (an absolute path, as getcwd
// gives it), a relative path's folders are taken within it, "." names the
// folder it stands in and ".." the one above, as a shell's cd takes them: so
// "Vol 03.cbz" and "./Vol 03.cbz" lie in the working folder and get its
// name. The root folder has no name: a folder at or above it gives the empty
// text. Without a working folder, the folder names are the path's own
// ("." and ".." included, empty for a path without folders).
PathParts GetPathParts(std::string_view filepath, std::string_view working_folder = {});

// The part up to the last "/" with the "/" characters at its end removed,
// unless it is made of "/" characters only; empty when the text holds no "/".
std::string_view FolderPart(std::string_view text);
