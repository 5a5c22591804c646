#include "util/journal/run_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

#include "util/failure.h"
#include "util/journal/journal_folder.h"

namespace {

// Runs started within one microsecond are told apart by a suffix.
constexpr int kNameAttempts = 100;

RunJournal* active_journal = nullptr;

[[noreturn]] void Unwritable(const std::string& path, const std::string& what) {
  RaiseSystemFailure(FailureKind::kJournalUnwritable, path, what, errno);
}

void WriteAll(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      Unwritable(path, "cannot write");
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

RunJournal::RunJournal(std::string folder, RunHeader header)
    : folder_path_(std::move(folder)), header_(std::move(header)) {}

void RunJournal::Create() {
  folder_ = OpenJournalFolder(folder_path_, /*create=*/true);
  const std::string base = header_.id;
  for (int attempt = 0; attempt < kNameAttempts && !file_.is_open(); ++attempt) {
    if (attempt > 0) header_.id = base + "-" + std::to_string(attempt + 1);
    path_ = folder_path_ + "/" + header_.id + ".journal";
    file_.reset(::openat(folder_.get(), (header_.id + ".journal").c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600));
    if (!file_.is_open() && errno != EEXIST) Unwritable(path_, "cannot create");
  }
  if (!file_.is_open()) Unwritable(path_, "cannot create");
  WriteAll(file_.get(), EncodeHeader(header_), path_);
  // The new name must be on disk as well as the records it holds.
  if (::fsync(folder_.get()) != 0) Unwritable(folder_path_, "cannot sync to disk");
  // Only the file is held from here on: a run over a deep tree needs every
  // descriptor it can get.
  folder_.reset();
}

void RunJournal::Append(std::span<const JournalRecord> records) {
  if (records.empty()) return;
  if (!file_.is_open()) {
    try {
      Create();
    } catch (...) {
      // A journal without its header is no journal: the next attempt starts anew.
      if (file_.is_open() && folder_.is_open()) ::unlinkat(folder_.get(), (header_.id + ".journal").c_str(), 0);
      file_.reset();
      throw;
    }
  }
  std::string lines;
  for (const JournalRecord& record : records) lines += EncodeRecord(record);
  WriteAll(file_.get(), lines, path_);
  if (::fdatasync(file_.get()) != 0) Unwritable(path_, "cannot sync to disk");
}

void UseRunJournal(RunJournal* journal) { active_journal = journal; }

RunJournal* ActiveRunJournal() { return active_journal; }

std::string NewRunId() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1'000'000;
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%06lld", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(micros));
  return text;
}
