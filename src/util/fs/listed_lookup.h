#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "util/fs/file_listing.h"
#include "util/unique_fd.h"

// Whether the folder of a file of a listing is still the folder that the
// listing read when the file's turn comes, reached by descriptor: a folder
// on the way that was renamed or replaced since must neither hide the file
// nor send the look elsewhere. It is reached from the one looked in before
// (down by name, up through ".."), each step checked against the identity
// the listing recorded, or from the start when a step fails. The file
// itself is looked up by the open that follows.
class ListedLookup {
 public:
  // Why a folder is not reached: the words, and the errno of the look that
  // failed (0 when the folder was moved).
  struct Unreached {
    std::string reason;
    int error = 0;
  };

  explicit ListedLookup(const FileListing& listing) : listing_(listing) {}

  // Empty when the listing's `folder` is reached; else why it is not.
  std::optional<Unreached> ReachFolder(std::size_t folder);

 private:
  bool Reach(std::size_t folder, Unreached& unreachable);
  bool ClimbTo(std::size_t depth);
  bool Descend(std::size_t folder, Unreached& unreachable);

  const FileListing& listing_;
  UniqueFd current_;  // the folder last looked in, as a place to look names up
  std::vector<std::size_t> current_chain_;
};
