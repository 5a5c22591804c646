#include "util/rewrite/sync_each.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "util/interruption_signals.h"

namespace {

// Flushes in flight at once. A file system that groups the flushes that
// arrive together (a journal, a network file system) serves more of them
// for the price of one; the benchmark with 5 ms flushes gained from 4 to 8,
// and again from 8 to 16 (0.21 to 0.16 of the per-file floor), while the
// bare disk stayed as it was. The calling thread is one of them.
constexpr std::size_t kFlushesInFlight = 16;

int Sync(int file) { return ::fsync(file) == 0 ? 0 : errno; }

// The threads that flush beside the calling one, started as groups of more
// files first need them, and kept for the run: a run over a library flushes
// a group every few dozen archives, and starting threads for each group cost
// more than the flushes' bookkeeping. Each thread reserves address space for
// its stack, so no more are started than a group has files to flush. The
// workers hold no descriptor between groups.
class FlushWorkers {
 public:
  static FlushWorkers& Started() {
    static FlushWorkers workers;
    return workers;
  }

  FlushWorkers(const FlushWorkers&) = delete;
  FlushWorkers& operator=(const FlushWorkers&) = delete;

  ~FlushWorkers() {
    if (::getpid() != started_by_) {
      for (std::jthread& thread : threads_) thread.detach();  // they live on in the parent only
      return;
    }
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    group_ready_.notify_all();
    threads_.clear();  // joins
  }

  // Flushes every file, the calling thread taking its share (all of it when
  // no worker could be started), and returns once every flush has ended.
  void Flush(std::span<const int> files, std::vector<int>& errors) {
    // A child forked after the workers started has none of them.
    const bool alone = ::getpid() != started_by_;
    if (!alone) Grow(std::min(files.size(), kFlushesInFlight) - 1);
    {
      const std::lock_guard lock(mutex_);
      files_ = files;
      errors_ = &errors;
      next_ = 0;
      busy_ = alone ? 0 : threads_.size();
      ++group_;
    }
    if (!alone) group_ready_.notify_all();
    TakeShare();
    std::unique_lock lock(mutex_);
    group_done_.wait(lock, [this] { return busy_ == 0; });
  }

 private:
  FlushWorkers() { threads_.reserve(kFlushesInFlight - 1); }

  // Starts workers until there are `count`. Called between groups: a new
  // worker takes the groups after the last one begun.
  void Grow(std::size_t count) {
    if (threads_.size() >= count || cannot_grow_) return;
    // Threads inherit the signal mask of the thread that starts them, so the
    // interrupting signals stay with the calling thread.
    const InterruptionsDeferred deferred;
    const unsigned long served = group_;
    try {
      while (threads_.size() < count) threads_.emplace_back([this, served] { Serve(served); });
    } catch (const std::system_error&) {
      // No thread to be had (a process limit): fewer flushes in flight.
      cannot_grow_ = true;
    }
  }

  void TakeShare() {
    for (std::size_t at = next_++; at < files_.size(); at = next_++) (*errors_)[at] = Sync(files_[at]);
  }

  void Serve(unsigned long served) {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        group_ready_.wait(lock, [&] { return stopping_ || group_ != served; });
        if (stopping_) return;
        served = group_;
      }
      TakeShare();
      {
        const std::lock_guard lock(mutex_);
        --busy_;
      }
      group_done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable group_ready_;
  std::condition_variable group_done_;
  std::span<const int> files_;
  std::vector<int>* errors_ = nullptr;
  std::atomic<std::size_t> next_{0};
  std::size_t busy_ = 0;  // workers still on the current group
  unsigned long group_ = 0;
  bool stopping_ = false;
  bool cannot_grow_ = false;
  pid_t started_by_ = ::getpid();
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace

std::vector<int> SyncEach(std::span<const int> files) {
  std::vector<int> errors(files.size(), 0);
  if (files.size() == 1) errors[0] = Sync(files[0]);
  if (files.size() > 1) FlushWorkers::Started().Flush(files, errors);
  return errors;
}
