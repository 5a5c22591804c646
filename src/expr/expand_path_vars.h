#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "expr/marked_text.h"
#include "expr/path_parts.h"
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

// The first step of expansion alone: the variables replaced in their fixed
// order, each value in NFC and marked as coming from the path, any ":s"
// expression left in the text; bounded in the same way.
MarkedText ReplacePathVars(std::string_view text, const PathParts& parts);
