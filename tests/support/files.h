#pragma once

// Whole-file access for tests, and the hex form in which bytes travel to the
// Python programs that build and read archives.

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// The whole file; throws when it cannot be read, so that a missing file
// never passes as an empty one.
std::string ReadFile(const std::filesystem::path& path);

// Writes the file, creating its parent folders first; throws when it cannot.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

// True when anything stands at `path`; symbolic links are not followed.
bool PathExists(const std::filesystem::path& path);

std::string Hex(std::string_view bytes);
std::string Unhex(std::string_view hex);

}  // namespace test_support
