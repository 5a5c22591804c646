/*
 * Builds, uses and removes a deep chain of same-named folders with the *at calls, so that no call
 * is handed a path that grows with the depth. Both construction and OpenLevel step down by opening
 * the next folder relative to the current one and then closing the current one. Reads and writes
 * walk down from the top anew on each call and hold no descriptor between calls. Destruction walks
 * down once and climbs back, removing as it goes.
 */
#include "support/folder_chain.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace test_support {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Removes everything in the folder but subfolders' contents: the chain's
// next level is gone by the time this runs.
void EmptyFolder(int folder) {
  // closedir also closes the descriptor it was opened on, so it gets a duplicate; `folder` must
  // stay open for unlinkat and for the caller.
  DIR* dir = fdopendir(dup(folder));
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Plain unlinkat refuses a folder with EISDIR; the second call then removes it, provided it is
    // empty.
    if (unlinkat(folder, name.c_str(), 0) != 0 && errno == EISDIR) unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
  closedir(dir);
}

}  // namespace

FolderChain::FolderChain(const std::filesystem::path& top, const std::string& name, int depth)
    : top_(top), name_(name), depth_(depth) {
  int folder = open(top.c_str(), kFolderFlags);
  if (folder < 0) Fail("cannot open " + top.string());
  for (int level = 1; level <= depth; ++level) {
    const int made = mkdirat(folder, name.c_str(), 0755);
    // A folder that already has the name makes mkdirat fail, so an existing chain is never reused.
    const int next = made == 0 ? openat(folder, name.c_str(), kFolderFlags) : -1;
    close(folder);
    if (next < 0) Fail("cannot make level " + std::to_string(level));
    folder = next;
  }
  close(folder);
}

FolderChain::~FolderChain() {
  // Down to the last level, then up through "..", emptying and removing
  // each level on the way: two descriptors at most.
  int folder = -1;
  try {
    folder = OpenLevel(depth_);
  } catch (const std::exception&) {
    // A destructor must not throw: when the last level can't be reached, the chain is left in
    // place.
    return;
  }
  for (int level = depth_; level > 0; --level) {
    EmptyFolder(folder);
    const int parent = openat(folder, "..", kFolderFlags);
    close(folder);
    if (parent < 0) return;
    // A folder is removed by name from its parent, hence the climb first. With depth 3 this runs
    // for levels 3, 2 and 1; the last parent is `top`, which stays.
    unlinkat(parent, name_.c_str(), AT_REMOVEDIR);
    folder = parent;
  }
  close(folder);
}

std::string FolderChain::PathAt(int level) const {
  std::string path = top_.string();
  // Only text is built: top "/t", name "d" and level 2 give "/t/d/d".
  for (int i = 0; i < level; ++i) path += "/" + name_;
  return path;
}

int FolderChain::OpenLevel(int level) const {
  int folder = open(top_.c_str(), kFolderFlags);
  // A failed step leaves -1 in `folder`, which ends the walk and leads to the throw below.
  for (int i = 0; i < level && folder >= 0; ++i) {
    const int next = openat(folder, name_.c_str(), kFolderFlags);
    close(folder);
    folder = next;
  }
  if (folder < 0) Fail("cannot open level " + std::to_string(level));
  return folder;
}

void FolderChain::WriteAt(int level, const std::string& file, std::string_view content) const {
  const int folder = OpenLevel(level);
  const int fd = openat(folder, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  close(folder);
  if (fd < 0) Fail("cannot create " + file);
  const bool written = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  close(fd);
  if (!written) Fail("cannot write " + file);
}

std::string FolderChain::ReadAt(int level, const std::string& file) const {
  const int folder = OpenLevel(level);
  const int fd = openat(folder, file.c_str(), O_RDONLY | O_CLOEXEC);
  close(folder);
  if (fd < 0) Fail("cannot open " + file);
  std::string content;
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  if (got < 0) Fail("cannot read " + file);
  return content;
}

}  // namespace test_support
