#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/failure.h"

// Replaces the path variables (<filename>, <currentfolder>, <parentfolder>,
// <fullpath>, <ext>) by parts of filepath, then applies a trailing ":s"
// substitution suffix. Absent stays absent and empty stays empty. When the
// suffix expression is invalid, the Failure of CompiledExpression::Compile
// comes back instead, and nothing is applied. Raises the Failure of
// AppendWithinBound when the expanded text or the outcome would be too long.
std::variant<std::optional<std::string>, Failure> ExpandPathVars(const std::optional<std::string>& text,
                                                                 const std::string& filepath);

// The first step of ExpandPathVars alone: the variables replaced in their
// fixed order, any ":s" expression left in the text; bounded in the same way.
std::string ReplacePathVars(std::string_view text, std::string_view filepath);
