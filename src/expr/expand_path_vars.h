#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "expr/path_parts.h"
#include "expr/replace_path_vars.h"
#include "util/failure.h"

// Replaces the path variables (<filename>, <currentfolder>, <parentfolder>,
// <fullpath>, <ext>) by parts of filepath, then applies a trailing ":s"
// substitution suffix, for one value on its own (a run keeps an
// OptionExpression per option instead). Absent stays absent and empty stays
// empty. The Failure of OptionExpression comes back instead of a value: of
// kind kInvalidOption for an expression invalid whatever the path,
// kValueRefused for one that this path makes invalid or a text that is not
// UTF-8. Raises the Failure of AppendWithinBound when the expanded text or
// the outcome would be too long.
std::variant<std::optional<std::string>, Failure> ExpandPathVars(const std::optional<std::string>& text,
                                                                 const std::string& filepath);
