/*
 * Chooses the journal folder from the user and the environment, and opens it level by level.
 * OpenJournalFolder opens the folder above the checked ones in the ordinary way, then goes down
 * from that descriptor through OpenOwnFolder, which checks the owner and narrows the mode on the
 * opened folder, not on its path. A path whose parent is named "veltrane" has two checked levels,
 * any other has one. Without `create`, a missing level gives a closed descriptor, which callers
 * must test for.
 */
#include "util/journal/journal_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "util/failure.h"

namespace {

constexpr mode_t kPrivateFolder = 0700;
constexpr const char* kRootFolder = "/var/lib/veltrane/runs";

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset, so callers never get an empty string.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  RaiseFailure(FailureKind::kJournalUnwritable, path, why);
}

// A system call failed: "{what}: {errno's words}", or the words alone.
[[noreturn]] void RefuseFailedCall(const std::string& path, std::string_view what) {
  RaiseSystemFailure(FailureKind::kJournalUnwritable, path, what, errno);
}

// Creates every missing folder on the way, private as a state folder should be.
void CreateParents(const std::filesystem::path& folder) {
  std::filesystem::path walked;
  for (const auto& part : folder) {
    walked /= part;
    // Every level is tried from the top down, so EEXIST is the normal answer for those already
    // there.
    if (::mkdir(walked.c_str(), kPrivateFolder) != 0 && errno != EEXIST) {
      RefuseFailedCall(walked.string(), "cannot create");
    }
  }
}

// Opens `name` in `parent` without following a link, and makes sure it is
// the running user's own folder that nobody else may enter.
UniqueFd OpenOwnFolder(int parent, const std::string& name, const std::string& shown, bool create) {
  // EEXIST also covers another run creating the folder at the same moment; whatever stands there
  // is judged below.
  if (create && ::mkdirat(parent, name.c_str(), kPrivateFolder) != 0 && errno != EEXIST) {
    RefuseFailedCall(shown, "cannot create");
  }
  UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.is_open()) {
    if (errno == ENOENT && !create) return folder;
    if (errno == ELOOP || errno == ENOTDIR) Refuse(shown, "is not a folder (a symbolic link is not followed)");
    RefuseFailedCall(shown, "cannot open");
  }
  struct stat status {};
  // Asked of the descriptor, so the folder checked is the one returned even if the name changes
  // hands meanwhile.
  if (::fstat(folder.get(), &status) != 0) RefuseFailedCall(shown, "");
  if (status.st_uid != ::geteuid()) {
    Refuse(shown, "belongs to another user (uid " + std::to_string(status.st_uid) + "); the journal is not kept there");
  }
  // 077 covers the rights of group and others: 0755 leaves 055 and is narrowed, 0700 leaves 0 and
  // stays. The owner is checked first, since root could otherwise change the mode of another
  // user's folder.
  if ((status.st_mode & 077) != 0 && ::fchmod(folder.get(), kPrivateFolder) != 0) {
    RefuseFailedCall(shown, "cannot be made private");
  }
  return folder;
}

}  // namespace

std::string JournalFolderPath() {
  if (auto folder = Environment("VELTRANE_JOURNAL_DIR")) return *folder;
  // Comes before XDG_STATE_HOME and HOME, which may still be another user's when root runs through
  // sudo.
  if (::geteuid() == 0) return kRootFolder;
  // front() needs a non-empty string, which Environment guarantees. A relative value falls through
  // to HOME.
  if (auto state = Environment("XDG_STATE_HOME"); state && state->front() == '/') return *state + "/veltrane/runs";
  if (auto home = Environment("HOME")) return *home + "/.local/state/veltrane/runs";
  Refuse("", "no folder for the run's journal: neither XDG_STATE_HOME nor HOME is set");
}

UniqueFd OpenJournalFolder(const std::string& path, bool create) {
  std::filesystem::path folder = std::filesystem::path(path).lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();  // a trailing "/"
  std::filesystem::path parent = folder.parent_path();
  if (parent.empty()) parent = ".";
  // Only the folders this tool names are checked so strictly; those above
  // them are the user's or the system's own.
  const bool ours_above = parent.filename() == "veltrane";
  // For "/s/veltrane/runs" this is "/s", and "veltrane" and "runs" are then opened one after the
  // other; for "/data/j" it is "/data", and only "j" is checked. For a relative "veltrane/runs" it
  // is empty, which the open below reads as ".".
  const std::filesystem::path top = ours_above ? parent.parent_path() : parent;
  if (create) CreateParents(top);
  const UniqueFd above(::open(top.empty() ? "." : top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!above.is_open()) {
    if (errno == ENOENT && !create) return UniqueFd();
    RefuseFailedCall(top.string(), "cannot open");
  }
  if (!ours_above) return OpenOwnFolder(above.get(), folder.filename().string(), path, create);
  const UniqueFd own_parent = OpenOwnFolder(above.get(), "veltrane", parent.string(), create);
  if (!own_parent.is_open()) return UniqueFd();
  return OpenOwnFolder(own_parent.get(), folder.filename().string(), path, create);
}
