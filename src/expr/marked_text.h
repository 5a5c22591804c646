#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A value after its path variables were replaced, knowing for every byte
// whether a path variable put it there. Text from a path is a name that
// anyone who can create a folder chooses, so it is never read as syntax: in
// a pattern it is matched literally and in a replacement it is inserted as
// it is.
struct MarkedText {
  std::string text;
  std::vector<bool> from_path;  // one flag per byte of text

  // Typed text: no byte from a path.
  static MarkedText Typed(std::string_view text) { return {std::string(text), std::vector<bool>(text.size())}; }

  bool AnyFromPath() const { return std::find(from_path.begin(), from_path.end(), true) != from_path.end(); }

  // The flags of the bytes [at, at + size).
  std::vector<bool> FlagsOf(std::size_t at, std::size_t size) const {
    const auto begin = from_path.begin() + static_cast<std::ptrdiff_t>(std::min(at, from_path.size()));
    const auto end = from_path.begin() + static_cast<std::ptrdiff_t>(std::min(at + size, from_path.size()));
    return {begin, end};
  }

  bool operator==(const MarkedText&) const = default;
};

// The runs of a text that are alike in origin, in order: calls
// each(run, from_path) for every maximal run of bytes with the same flag.
// A text without flags is one typed run.
template <typename Each>
void ForEachRun(std::string_view text, const std::vector<bool>& from_path, Each each) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const bool flag = begin < from_path.size() && from_path[begin];
    std::size_t end = begin + 1;
    while (end < text.size() && (end < from_path.size() && from_path[end]) == flag) ++end;
    each(text.substr(begin, end - begin), flag);
    begin = end;
  }
}
