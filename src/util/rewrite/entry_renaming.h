#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "util/zip/entry_name.h"
#include "util/zip/zip_entry.h"

// What a rewrite makes of the entry at an index of the archive: the name it
// is copied under, or nothing when it is left out. The name's bytes must
// stay valid until the rewrite is finished.
using EntryRenaming = std::function<std::optional<ZipNameBytes>(std::size_t index, const ZipEntry&)>;

// An entry that a rewrite adds after the copied ones, or in place of the
// entry at index `at`.
struct AddedEntry {
  std::string_view name;
  std::string_view data;
  std::optional<std::size_t> at = std::nullopt;
};
