#pragma once

#include <sys/stat.h>

// A temporary file of this tool carries an extended attribute that names its
// own inode. The mark survives the carry-over of the archive's owner, mode
// and ACL, so a rewrite killed after that carry-over still leaves a file that
// a later run can prove to be a leftover of this tool and remove. A user's
// own file never carries it by chance, and a copy of a marked file (cp -a, a
// backup) names another inode than its own, so neither is ever taken for a
// leftover. Only who may write a file's extended attributes can forge the
// mark, and that user may destroy the file's content anyway.
//
// A file system without user extended attributes cannot hold the mark; its
// temporary files are then told by their private mode alone.
inline constexpr const char* kTemporaryMark = "user.veltrane.temporary";

// Marks the open file as this tool's temporary file. False when the file
// system cannot hold the mark.
bool MarkTemporaryFile(int fd, const struct stat& status);

// True when the open file, whose status is `status`, carries the mark of its
// own inode.
bool CarriesTemporaryMark(int fd, const struct stat& status);

// Takes the mark off a file that became an archive; a mark that stays (a
// kill right after the rename) names a file that is no temporary file, and is
// never carried over to another.
void RemoveTemporaryMark(int fd) noexcept;
