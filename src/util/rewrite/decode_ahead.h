#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "util/zip/reader.h"

// Decodes the deflated entries that a rewrite copies, a few entries ahead of
// the writer, on worker threads started once per run: entries are
// independent streams, so an archive of deflated pages is decoded on several
// cores while the calling thread writes. At most kDecodeAheadBytes of
// compressed and decoded content are held at once, whatever the archive.
//
// Take is called for the entries given, in their order. An entry that is
// not decoded ahead (not deflated, too large to hold whole, or not readable
// as it should be) gives nothing, and the caller streams it as before, which
// tells in its own words what is wrong with it: the bytes written and every
// failure are the same either way.
class DecodeAhead {
 public:
  // `source` must outlive this object, and `order` lists the entries to be
  // taken, by index, in the order they will be taken.
  DecodeAhead(const ZipReader& source, std::span<const std::size_t> order);
  // Waits for the decoding under way; what was not started is dropped.
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // The next entry of the order (which must be `index`) decoded and verified.
  std::optional<ZipContent> Take(std::size_t index);

 private:
  struct State;
  void Submit();
  static void Decode(State& state, std::unique_lock<std::mutex>& lock, std::size_t at);
  static std::optional<std::size_t> NextUnstarted(const State& state);

  std::shared_ptr<State> state_;
};

inline constexpr std::size_t kDecodeAheadBytes = std::size_t{48} << 20;
