#pragma once

#include <optional>
#include <string>
#include <string_view>

// Nothing when `text` is valid UTF-8 made only of characters that XML 1.0
// allows in a document; otherwise a description of the first offending
// character ("U+0001") or byte sequence.
std::optional<std::string> FindForbiddenXmlCharacter(std::string_view text);
