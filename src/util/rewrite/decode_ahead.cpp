#include "util/rewrite/decode_ahead.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "util/interruption_signals.h"
#include "util/zip/format.h"
#include "util/zip/inflate_whole.h"

namespace {

// Decoding is work for the processor: one worker per core beside the
// calling thread, which writes, and no more than this.
constexpr unsigned kMostWorkers = 7;

// The cores this process may run on (taskset, a container's cpuset), at
// least one.
unsigned UsableCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
}

// Worker threads that run decoding jobs in the order given, started on the
// first archive that has any and kept for the run.
class DecodeWorkers {
 public:
  static DecodeWorkers& Started() {
    static DecodeWorkers workers;
    return workers;
  }
  DecodeWorkers(const DecodeWorkers&) = delete;
  DecodeWorkers& operator=(const DecodeWorkers&) = delete;

  ~DecodeWorkers() {
    if (!Usable()) {
      for (std::jthread& thread : threads_) thread.detach();  // they live on in the parent only
      return;
    }
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    job_ready_.notify_all();
    threads_.clear();  // joins
  }

  // False where no worker runs: a single core, no thread to be had, or a
  // child forked after the workers started.
  bool Usable() const { return !threads_.empty() && ::getpid() == started_by_; }

  void Run(std::function<void()> job) {
    {
      const std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    job_ready_.notify_one();
  }

 private:
  DecodeWorkers() {
    const unsigned count = std::min(kMostWorkers, UsableCores() - 1);
    // Threads inherit the signal mask of the thread that starts them, so the
    // interrupting signals stay with the calling thread.
    const InterruptionsDeferred deferred;
    try {
      for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      // No thread to be had (a process limit): fewer workers, or none.
    }
  }

  void Serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        job_ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable job_ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  pid_t started_by_ = ::getpid();
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

// What holding an entry decoded costs: its compressed bytes while it is
// decoded, its content until it is taken.
std::size_t Cost(const ZipEntry& entry) {
  return static_cast<std::size_t>(entry.compressed_size + entry.uncompressed_size);
}

bool Worthwhile(const ZipEntry& entry) {
  return entry.method == kMethodDeflate && entry.compressed_size <= kInflateWholeLimit &&
         entry.uncompressed_size <= kInflateWholeLimit && entry.uncompressed_size > 0;
}

}  // namespace

struct DecodeAhead::State {
  struct Slot {
    std::size_t index = 0;
    bool started = false;
    bool done = false;
    std::optional<ZipContent> content;
  };

  const ZipReader& source;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Slot> slots;    // the entries decoded ahead, in the order they are taken
  std::size_t submitted = 0;  // slots handed to the workers
  std::size_t taken = 0;      // slots taken
  std::size_t held = 0;       // cost of the slots submitted and not yet taken
  std::size_t running = 0;    // jobs decoding now
  bool abandoned = false;     // jobs not started must not start

  explicit State(const ZipReader& reader) : source(reader) {}
};

DecodeAhead::DecodeAhead(const ZipReader& source, std::span<const std::size_t> order)
    : state_(std::make_shared<State>(source)) {
  const std::vector<ZipEntry>& entries = source.entries();
  for (const std::size_t index : order) {
    if (index < entries.size() && Worthwhile(entries[index])) state_->slots.push_back({index, false, false, {}});
  }
  // The workers are started by the first archive that has entries for them.
  if (state_->slots.empty()) return;
  if (!DecodeWorkers::Started().Usable()) {
    state_->slots.clear();
    return;
  }
  const std::lock_guard lock(state_->mutex);
  Submit();
}

DecodeAhead::~DecodeAhead() {
  std::unique_lock lock(state_->mutex);
  state_->abandoned = true;
  state_->changed.wait(lock, [this] { return state_->running == 0; });
}

// Hands entries to the workers while what is held stays within the bound;
// the first one always goes, whatever its size. Called with the mutex held.
void DecodeAhead::Submit() {
  State& state = *state_;
  const std::vector<ZipEntry>& entries = state.source.entries();
  while (state.submitted < state.slots.size()) {
    const std::size_t cost = Cost(entries[state.slots[state.submitted].index]);
    if (state.submitted > state.taken && state.held + cost > kDecodeAheadBytes) return;
    state.held += cost;
    const std::size_t at = state.submitted++;
    DecodeWorkers::Started().Run([shared = state_, at] {
      State& s = *shared;
      std::unique_lock lock(s.mutex);
      if (s.abandoned || s.slots[at].started) return;
      try {
        Decode(s, lock, at);
      } catch (...) {
        // Memory exhausted here: the slot is done and empty, and the writer
        // reads the entry itself, where running out of memory is told.
      }
    });
  }
}

std::optional<ZipContent> DecodeAhead::Take(std::size_t index) {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  if (state.taken >= state.slots.size() || state.slots[state.taken].index != index) return std::nullopt;
  State::Slot& slot = state.slots[state.taken];
  // No worker got to it yet (they are all busy): decoding it here beats
  // waiting.
  if (!slot.started) Decode(state, lock, state.taken);
  // While a worker decodes it, this thread decodes a later entry that no
  // worker has started, rather than wait: one more core at work.
  while (!slot.done) {
    const std::optional<std::size_t> later = NextUnstarted(state);
    if (!later) {
      state.changed.wait(lock, [&] { return slot.done; });
      break;
    }
    Decode(state, lock, *later);
  }
  std::optional<ZipContent> content = std::move(slot.content);
  state.held -= Cost(state.source.entries()[index]);
  ++state.taken;
  Submit();
  return content;
}

// Decodes the slot `at`, not started yet, with the mutex held by `lock`,
// which is released while it decodes.
void DecodeAhead::Decode(State& state, std::unique_lock<std::mutex>& lock, std::size_t at) {
  State::Slot& slot = state.slots[at];
  slot.started = true;
  ++state.running;
  lock.unlock();
  std::optional<ZipContent> content;
  std::exception_ptr failure;
  try {
    content = state.source.DecodeWhole(slot.index);
  } catch (...) {
    failure = std::current_exception();  // memory exhausted: the slot is done, empty
  }
  lock.lock();
  slot.content = std::move(content);
  slot.done = true;
  --state.running;
  state.changed.notify_all();
  if (failure) std::rethrow_exception(failure);
}

// The first slot after the one to be taken next that was handed to the
// workers and that none has started.
std::optional<std::size_t> DecodeAhead::NextUnstarted(const State& state) {
  for (std::size_t at = state.taken + 1; at < state.submitted; ++at) {
    if (!state.slots[at].started) return at;
  }
  return std::nullopt;
}
