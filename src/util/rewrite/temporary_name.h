#pragma once

#include <cstddef>
#include <string>

// The name of an archive's temporary file in the archive's own folder:
// "{name}.tmp". When that would be longer than the folder's file system
// allows (`name_max` bytes), a shorter name is derived from the whole name
// instead: the name cut at a character boundary, "~", sixteen hexadecimal
// digits of a 64-bit FNV-1a hash of the whole name, and ".tmp". The same
// archive name always gives the same temporary name, so that two runs still
// meet on it (and on its lock).
std::string TemporaryNameFor(const std::string& name, std::size_t name_max);

// The name limit of the file system that holds the folder open on `folder`.
std::size_t NameLimitOf(int folder);
