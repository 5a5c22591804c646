#pragma once

#include <optional>
#include <string_view>

// True when the text is absent, or nothing is left once white space (the
// Unicode White_Space property, plus U+001C..U+001F) is removed from both ends.
bool IsEmptyStr(std::optional<std::string_view> string);
