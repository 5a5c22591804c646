// The per-file floor of the group commit benchmark, as a program of its own
// so that it runs under the same preloaded library as the tool, with the
// same start-up cost: every archive under a folder is replaced, one after
// another, through a temporary copy beside it.
//
//   bench_per_file_floor <library> fsync|fsync-folder|none
//
//   fsync         the temporary file is synced before the rename;
//   fsync-folder  the folder is synced as well after each rename, which is
//                 what a rewrite of one archive durable on its own costs;
//   none          nothing is synced.

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "../replace_floor.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[2] : "";
  if (mode != "fsync" && mode != "fsync-folder" && mode != "none") {
    std::cerr << "usage: bench_per_file_floor <library> fsync|fsync-folder|none\n";
    return 2;
  }
  try {
    std::vector<fs::path> archives;
    for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
      if (entry.is_regular_file() && entry.path().extension() == ".cbz") archives.push_back(entry.path());
    }
    std::sort(archives.begin(), archives.end());
    for (const fs::path& archive : archives) {
      ReplaceThroughTemporary(archive, mode != "none");
      if (mode == "fsync-folder") SyncFolderOf(archive);
    }
  } catch (const std::exception& failure) {
    std::cerr << "bench_per_file_floor: " << failure.what() << '\n';
    return 1;
  }
  return 0;
}
