#pragma once

#include <optional>
#include <string>

// Replaces the path variables (<filename>, <currentfolder>, <parentfolder>,
// <fullpath>, <ext>) by parts of filepath, then applies a trailing ":s"
// substitution suffix. Absent stays absent and empty stays empty.
std::optional<std::string> ExpandPathVars(const std::optional<std::string>& text, const std::string& filepath);
