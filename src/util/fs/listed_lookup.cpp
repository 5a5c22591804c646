#include "util/fs/listed_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "util/failure.h"

namespace {

// O_PATH needs no read permission on the folder, only the search permission
// of the one it is looked up in.
constexpr int kPlaceFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

constexpr const char* kMoved = "its folder was moved or removed since the listing; left untouched";

// Not there, as opposed to a look that failed.
bool IsAbsence(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

ListedLookup::Unreached Unreachable(int error) {
  return {"cannot be examined (" + SystemErrorText(error) + "); left untouched", error};
}

ListedLookup::Unreached Moved() { return {kMoved, 0}; }

}  // namespace

std::optional<ListedLookup::Unreached> ListedLookup::ReachFolder(std::size_t folder) {
  Unreached unreachable;
  if (!Reach(folder, unreachable)) return unreachable;
  return std::nullopt;
}

bool ListedLookup::Reach(std::size_t folder, Unreached& unreachable) {
  std::vector<std::size_t> chain = listing_.ChainTo(folder);
  if (current_.is_open() && current_chain_ == chain) return true;
  // The folders both ways share from the start: up to there from the folder
  // looked in before, or from the start itself when that fails.
  const auto shared = std::mismatch(chain.begin(), chain.end(), current_chain_.begin(), current_chain_.end());
  std::size_t depth = static_cast<std::size_t>(shared.first - chain.begin());
  if (!current_.is_open() || depth == 0 || !ClimbTo(depth)) {
    current_.reset();
    current_chain_.clear();
    depth = 0;
  }
  for (; depth < chain.size(); ++depth) {
    if (!Descend(chain[depth], unreachable)) {
      current_.reset();
      current_chain_.clear();
      return false;
    }
    current_chain_.push_back(chain[depth]);
  }
  return true;
}

// Goes up through ".." until the folder `depth` levels down from the start
// is current, checking each step against the listing.
bool ListedLookup::ClimbTo(std::size_t depth) {
  while (current_chain_.size() > depth) {
    current_chain_.pop_back();
    UniqueFd parent(::openat(current_.get(), "..", kPlaceFlags));
    struct stat status {};
    if (!parent.is_open() || ::fstat(parent.get(), &status) != 0 ||
        !listing_.IsListedFolder(current_chain_.back(), status)) {
      return false;
    }
    current_ = std::move(parent);
  }
  return true;
}

// Opens `folder` by its name from the current folder (the start by its path,
// links followed as the listing followed them), and checks that it is the
// folder that was listed.
bool ListedLookup::Descend(std::size_t folder, Unreached& unreachable) {
  const std::string name(listing_.FolderName(folder));
  const bool start = !current_.is_open();
  UniqueFd next(start ? ::open(name.c_str(), kPlaceFlags)
                      : ::openat(current_.get(), name.c_str(), kPlaceFlags | O_NOFOLLOW));
  struct stat status {};
  if (!next.is_open() || ::fstat(next.get(), &status) != 0) {
    const int error = errno;
    unreachable = IsAbsence(error) ? Moved() : Unreachable(error);
    return false;
  }
  if (!listing_.IsListedFolder(folder, status)) {
    unreachable = Moved();
    return false;
  }
  current_ = std::move(next);
  return true;
}
