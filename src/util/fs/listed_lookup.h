#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/fs/file_listing.h"
#include "util/unique_fd.h"

// Whether a file of a listing is still there when its turn comes, looked up
// in the folder that the listing read, not by its path: a folder on the way
// that was renamed or replaced since must neither hide the file nor send the
// look elsewhere. The folder is reached by descriptor from the one looked in
// before (down by name, up through ".."), each step checked against the
// identity the listing recorded, or from the start when a step fails.
class ListedLookup {
 public:
  enum class Presence {
    kThere,
    kGone,         // not there: removed since the listing, or a link that leads nowhere
    kUnreachable,  // cannot be told: `reason` says why
  };
  struct Result {
    Presence presence = Presence::kThere;
    std::string reason;
  };

  explicit ListedLookup(const FileListing& listing) : listing_(listing) {}

  // The file `name` of the listing's `folder`.
  Result LookUp(std::size_t folder, std::string_view name);

 private:
  bool Reach(std::size_t folder, std::string& reason);
  bool ClimbTo(std::size_t depth);
  bool Descend(std::size_t folder, std::string& reason);

  const FileListing& listing_;
  UniqueFd current_;  // the folder last looked in, as a place to look names up
  std::vector<std::size_t> current_chain_;
};
