#include "util/zip/overlap_check.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

std::string Describe(const ZipReader& reader, std::size_t index) {
  return "\"" + reader.entries()[index].name + "\" (entry " + std::to_string(index + 1) + ")";
}

}  // namespace

void RefuseOverlappingEntries(const ZipReader& reader) {
  const auto& entries = reader.entries();
  std::vector<std::size_t> by_offset(entries.size());
  std::iota(by_offset.begin(), by_offset.end(), std::size_t{0});
  std::stable_sort(by_offset.begin(), by_offset.end(), [&entries](std::size_t a, std::size_t b) {
    return entries[a].local_header_offset < entries[b].local_header_offset;
  });
  // Sorted by start, the spans are disjoint exactly when each one starts at
  // or after the furthest end reached before it; the entry that reached it
  // is the one overlapped.
  std::size_t furthest = 0;
  std::uint64_t furthest_end = 0;
  for (const std::size_t index : by_offset) {
    const ZipStoredSpan span = reader.StoredSpan(index);
    if (span.start < furthest_end) {
      const auto [first, second] = std::minmax(furthest, index);
      RaiseFailure(FailureKind::kZipUnreadable, reader.path(),
                   "entries " + Describe(reader, first) + " and " + Describe(reader, second) +
                       " are stored over the same bytes; the archive is left as it is");
    }
    if (span.end > furthest_end) {
      furthest = index;
      furthest_end = span.end;
    }
  }
}
