#pragma once

// Text in the decomposed form (NFD) that macOS gives file names in.

#include <string>

namespace test_support {

std::string Nfd(const std::string& text);

}  // namespace test_support
