#pragma once

#include <string_view>

// The order in which comic readers and file managers list pages: runs of
// digits compare by their value ("2" before "10", "007" beside "7"), every
// other byte by its value. Names equal in that order fall back to byte order,
// so that the order is total.
bool NaturalLess(std::string_view left, std::string_view right);
