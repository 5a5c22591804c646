#pragma once

#include <string>
#include <string_view>

// The values of the five path variables for one archive path. They come from
// the path text alone: "/" is the only separator, "." and ".." are names like
// any other, and nothing is made absolute or normalised.
struct PathParts {
  std::string filename;       // <filename>: the file name without its extension
  std::string currentfolder;  // <currentfolder>: the folder that holds the file
  std::string parentfolder;   // <parentfolder>: the folder above that one
  std::string fullpath;       // <fullpath>: the path exactly as received
  std::string ext;            // <ext>: the extension, its dot included
};

PathParts GetPathParts(std::string_view filepath);

// The part up to the last "/" with the "/" characters at its end removed,
// unless it is made of "/" characters only; empty when the text holds no "/".
std::string_view FolderPart(std::string_view text);
