#include "util/rewrite/sync_each.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "util/interruption_signals.h"

namespace {

// Flushes in flight at once. A file system that groups the flushes that
// arrive together (a journal, a network file system) serves more of them
// for the price of one; the benchmark gained from 4 to 8. Each worker is a
// thread started per group, and holds no descriptor.
constexpr std::size_t kWorkers = 8;

int Sync(int file) { return ::fsync(file) == 0 ? 0 : errno; }

}  // namespace

std::vector<int> SyncEach(std::span<const int> files) {
  std::vector<int> errors(files.size(), 0);
  if (files.empty()) return errors;
  if (files.size() == 1) {
    errors[0] = Sync(files[0]);
    return errors;
  }
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t at = next++; at < files.size(); at = next++) errors[at] = Sync(files[at]);
  };
  std::vector<std::jthread> workers;
  {
    // Threads inherit the signal mask of the thread that starts them.
    InterruptionsDeferred deferred;
    const std::size_t count = std::min(kWorkers, files.size()) - 1;
    workers.reserve(count);
    try {
      for (std::size_t i = 0; i < count; ++i) workers.emplace_back(work);
    } catch (const std::system_error&) {
      // No thread to be had (a process limit): fewer flushes in flight.
    }
  }
  work();           // this thread takes its share, and all of it without workers
  workers.clear();  // joins
  return errors;
}
