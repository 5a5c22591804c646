#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The values to lay over one archive's document, after expansion.
struct ComicInfoValues {
  std::optional<std::string> title{};
  std::optional<std::string> writer{};
  std::optional<std::string> series{};
  std::optional<std::string> volume{};
  std::optional<std::string> number{};
  std::vector<std::string> tags{};
  std::optional<std::string> count{};  // the --count text unchanged
};

// One <Page> of a created document.
struct PageEntry {
  std::optional<std::uint64_t> image{};
};
