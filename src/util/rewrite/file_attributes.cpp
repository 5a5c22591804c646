#include "util/rewrite/file_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "util/failure.h"
#include "util/rewrite/temporary_mark.h"

namespace {

// The access ACL travels as this attribute; setting it sets the permission
// bits of the owner, the mask (shown as the group's bits) and others too.
constexpr const char* kAccessAcl = "system.posix_acl_access";

// What a failure to carry the attribute `name` over is about.
std::string Describe(const std::string& name) {
  return name == kAccessAcl ? "its access ACL" : "the extended attribute \"" + name + "\"";
}

[[noreturn]] void Refuse(const std::string& source_name, const std::string& what) {
  const int error = errno;
  RaiseFailure(Failure{FailureKind::kArchiveUnsafe, source_name,
                       "cannot carry over " + what + " (" + SystemErrorText(error) + "); left untouched", error});
}

// Calls `get` (an flistxattr or fgetxattr) with a buffer until the buffer is
// large enough for what it gives: an attribute may grow between asking its
// size and reading it. Nothing when `get` fails, with errno telling why.
template <typename Get>
std::optional<std::string> ReadGrowing(Get get) {
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return std::nullopt;
    if (size == 0) return std::string();
    std::string buffer(static_cast<std::size_t>(size), '\0');
    const ssize_t read = get(buffer.data(), buffer.size());
    if (read >= 0) {
      buffer.resize(static_cast<std::size_t>(read));
      return buffer;
    }
    if (errno != ERANGE) return std::nullopt;
  }
}

// The names of the source's attributes. A file system without extended
// attributes has none to carry.
std::vector<std::string> AttributeNames(int source_fd, const std::string& source_name) {
  const std::optional<std::string> list =
      ReadGrowing([source_fd](char* buffer, std::size_t size) { return ::flistxattr(source_fd, buffer, size); });
  if (!list) {
    if (errno == ENOTSUP) return {};
    Refuse(source_name, "its extended attributes, which cannot be listed");
  }
  std::vector<std::string> names;
  for (std::size_t start = 0; start < list->size();) {
    std::size_t end = list->find('\0', start);
    if (end == std::string::npos) end = list->size();
    if (end > start) names.push_back(list->substr(start, end - start));
    start = end + 1;
  }
  return names;
}

void CopyAttribute(int source_fd, int target_fd, const std::string& name, const std::string& source_name) {
  const std::optional<std::string> value =
      ReadGrowing([&](char* buffer, std::size_t size) { return ::fgetxattr(source_fd, name.c_str(), buffer, size); });
  if (!value) {
    if (errno == ENODATA) return;  // removed since it was listed
    Refuse(source_name, Describe(name));
  }
  // A value the new file already has is not set again: a security label
  // that the system gave it may be one the user is not allowed to set.
  const std::optional<std::string> present =
      ReadGrowing([&](char* buffer, std::size_t size) { return ::fgetxattr(target_fd, name.c_str(), buffer, size); });
  if (present == value) return;
  if (::fsetxattr(target_fd, name.c_str(), value->data(), value->size(), 0) != 0) Refuse(source_name, Describe(name));
}

// A new file may have been given an access ACL of its own, from the default
// ACL of its folder: only the source's ACL, or none, may stand.
void DropInheritedAcl(int target_fd, const std::string& source_name) {
  if (::fremovexattr(target_fd, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP) return;
  Refuse(source_name, "its permissions, since the ACL inherited from the folder cannot be removed");
}

// Gives the target the source's owner and group, as far as the process may,
// and tells what it has instead of what it could not keep. A user can
// usually keep the group but not give the file away; root can do both.
std::optional<OwnershipChange> CarryOverOwnership(const struct stat& source_status, int target_fd,
                                                  const std::string& source_name) {
  if (::fchown(target_fd, source_status.st_uid, source_status.st_gid) == 0) return std::nullopt;
  // Where even the group cannot be kept, the file keeps the running user's
  // group, as a file the user had created would. The checked C library forms
  // of a hardened build refuse a result cast away, hence the name.
  [[maybe_unused]] const bool group_kept = ::fchown(target_fd, static_cast<uid_t>(-1), source_status.st_gid) == 0;
  // The file as it stands tells what it became: the creator's owner, and the
  // group of a set-group-ID folder or the creator's own.
  struct stat now {};
  if (::fstat(target_fd, &now) != 0) Refuse(source_name, "its owner, since the new file's cannot be read");
  if (now.st_uid == source_status.st_uid && now.st_gid == source_status.st_gid) return std::nullopt;
  return OwnershipChange{source_status.st_uid, source_status.st_gid, now.st_uid, now.st_gid};
}

}  // namespace

std::optional<OwnershipChange> CarryOverFileAttributes(int source_fd, const struct stat& source_status, int target_fd,
                                                       const std::string& source_name) {
  // Ownership first: a change of owner clears set-id bits and file
  // capabilities, so the mode and the attributes are set after it.
  std::optional<OwnershipChange> ownership = CarryOverOwnership(source_status, target_fd, source_name);
  DropInheritedAcl(target_fd, source_name);
  // With an ACL the group bits of st_mode are its mask, not the group's own
  // permissions: the ACL, set below, puts every bit right again.
  if (::fchmod(target_fd, source_status.st_mode & 0777) != 0) {
    RaiseSystemFailure(FailureKind::kArchiveUnsafe, source_name, "cannot set permissions", errno);
  }
  for (const std::string& name : AttributeNames(source_fd, source_name)) {
    // An archive keeps the mark of the temporary file it was when a run was
    // killed right after renaming it; the new file has a mark of its own.
    if (name == kTemporaryMark) continue;
    CopyAttribute(source_fd, target_fd, name, source_name);
  }
  return ownership;
}
