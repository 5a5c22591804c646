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

// The contents of a created document, filled with designated initialisers.
// Texts that are empty are absent; a number of "-1" is absent too; count,
// when given, is written unchanged.
struct ComicInfoFields {
  std::string title{};
  std::string writer{};
  std::string series{};
  std::vector<std::string> tags{};  // written trimmed, blank ones left out
  std::vector<PageEntry> pages{};
  std::string language{};
  std::string characters{};
  std::string teams{};
  std::string volume{};
  std::string number{};
  std::optional<std::string> count{};
};
