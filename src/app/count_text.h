#pragma once

#include <optional>
#include <string>
#include <string_view>

// The --count text read as a base-10 integer: blanks around it, then one
// optional "+" or "-", then ASCII digits, of any size. Gives its plain decimal
// form (no leading zeros, no "+", "0" without a sign), or nothing for any
// other text, the empty and the blank text included.
std::optional<std::string> ReadCountInteger(std::string_view text);

// Whether the command line accepts this --count text: blank (it then counts
// as not given) or an integer as ReadCountInteger reads it.
bool IsAcceptedCountText(std::string_view text);
