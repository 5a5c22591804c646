#pragma once

#include <optional>
#include <string>
#include <string_view>

// Replaces the path variables (<filename>, <currentfolder>, <parentfolder>,
// <fullpath>, <ext>) by parts of filepath, then applies a trailing ":s"
// substitution suffix. Absent stays absent and empty stays empty.
std::optional<std::string> ExpandPathVars(const std::optional<std::string>& text, const std::string& filepath);

// The first step of ExpandPathVars alone: the variables replaced in their
// fixed order, any ":s" expression left in the text.
std::string ReplacePathVars(std::string_view text, std::string_view filepath);
