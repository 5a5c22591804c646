#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

// The owner and group of the original that a replacement could not keep,
// and those the replacement has instead.
struct OwnershipChange {
  uid_t uid_before;
  gid_t gid_before;
  uid_t uid_now;
  gid_t gid_now;
};

// Gives the file open as `target_fd` the owner and group (where the process
// may set them), the permission bits, the access ACL and every extended
// attribute that the file open as `source_fd` has, so that a file written to
// replace another is reached by exactly the same users as before. Set-user-ID
// and set-group-ID bits are never carried over.
//
// An ACL or attribute that can be read but not set on the target raises a
// Failure of kind kArchiveUnsafe about `source_name`: storing the file with
// other permissions than the original would be worse than not storing it.
// Attributes the process cannot see (trusted.* for an unprivileged user) are
// not listed to it and so cannot be carried.
//
// Returns the change of owner or group when one of them could not be kept
// (a user can give the file neither away nor to a group of which the user is
// no member); the rest is carried all the same, as the folder's owner allows
// the replacement.
std::optional<OwnershipChange> CarryOverFileAttributes(int source_fd, const struct stat& source_status, int target_fd,
                                                       const std::string& source_name);
