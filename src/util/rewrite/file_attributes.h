#pragma once

#include <sys/stat.h>

#include <string>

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
void CarryOverFileAttributes(int source_fd, const struct stat& source_status, int target_fd,
                             const std::string& source_name);
