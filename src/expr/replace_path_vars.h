#pragma once

#include <string_view>

#include "expr/marked_text.h"
#include "expr/path_parts.h"

// The first step of expanding an option's value (ExpandPathVars,
// OptionExpression): the path variables replaced in their fixed order, each
// value in NFC and marked as coming from the path, any ":s" expression left
// in the text. Raises the Failure of AppendWithinBound when the text would
// grow too long.
MarkedText ReplacePathVars(std::string_view text, const PathParts& parts);
