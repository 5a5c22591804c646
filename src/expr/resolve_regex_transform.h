#pragma once

#include <optional>
#include <string>

// A text in the prefix form s/pattern/replacement/flags is applied to
// current_value; any other text comes back unchanged.
std::optional<std::string> ResolveRegexTransform(const std::optional<std::string>& text,
                                                 const std::string& current_value);
