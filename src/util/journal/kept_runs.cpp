/*
 * Lists, loads and prunes the journals of a folder. Each of the three starts with OpenRuns, which
 * gives the open folder and its sorted journal names, and reaches the files through that
 * descriptor; LoadByName reads and parses one of them. All rely on the names sorting by start
 * time: listing goes forward, "last" searches backward, and pruning by count looks at positions
 * without opening a file.
 */
#include "util/journal/kept_runs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <sstream>

#include "util/failure.h"
#include "util/journal/journal_folder.h"

namespace {

constexpr std::string_view kSuffix = ".journal";
constexpr long long kSecondsPerDay = 24LL * 60 * 60;

// The journals' names in the folder, sorted: as their runs started.
std::vector<std::string> JournalNames(int folder, const std::string& path) {
  // A separate descriptor for the listing, because closedir closes the one it was given while
  // `folder` must stay open for the reads that follow.
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
  if (dir == nullptr) {
    if (listed >= 0) ::close(listed);
    RaiseSystemFailure(FailureKind::kJournalUnwritable, path, "cannot be listed", errno);
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // The name must be longer than the suffix, so a file called just ".journal", which would have
    // an empty id, is left out.
    if (name.size() > kSuffix.size() && name.ends_with(kSuffix)) names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// A journal's text; nothing for what is no file of the running user's own
// (a link, another user's file), which is never read.
std::optional<std::string> ReadJournal(int folder, const std::string& name) {
  // Without O_NONBLOCK, opening a named pipe would wait for a writer; this way it opens at once
  // and the S_ISREG test turns it away.
  const UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!file.is_open() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  std::string text;
  char buffer[1 << 16];
  for (ssize_t got; (got = ::read(file.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      // What was read so far is dropped, so part of a journal never passes for the whole.
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

std::optional<LoadedRun> ParseJournal(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line)) return std::nullopt;
  std::optional<RunHeader> header = DecodeHeader(line);
  if (!header) return std::nullopt;
  LoadedRun run{std::move(*header), {}};
  while (std::getline(lines, line)) {
    // A line that does not decode is skipped and the others are kept, so a torn last line costs
    // only its own record.
    if (std::optional<JournalRecord> record = DecodeRecord(line)) run.records.push_back(std::move(*record));
  }
  return run;
}

// An open folder and the journal names in it. When the folder is missing the names are empty, so
// the callers' loops do nothing and never use the closed descriptor.
struct FolderRuns {
  UniqueFd folder;
  std::vector<std::string> names;
};

FolderRuns OpenRuns(const std::string& path) {
  FolderRuns runs{OpenJournalFolder(path, /*create=*/false), {}};
  if (runs.folder.is_open()) runs.names = JournalNames(runs.folder.get(), path);
  return runs;
}

std::optional<LoadedRun> LoadByName(int folder, const std::string& name) {
  const std::optional<std::string> text = ReadJournal(folder, name);
  return text ? ParseJournal(*text) : std::nullopt;
}

}  // namespace

std::vector<KeptRun> ListKeptRuns(const std::string& folder) {
  const FolderRuns runs = OpenRuns(folder);
  std::vector<KeptRun> kept;
  for (const std::string& name : runs.names) {
    std::optional<LoadedRun> run = LoadByName(runs.folder.get(), name);
    if (!run) continue;
    // A set, because an archive rewritten twice in a run has two records but counts once.
    std::set<std::string> archives;
    for (const JournalRecord& record : run->records) archives.insert(record.archive);
    kept.push_back({std::move(run->header), archives.size()});
  }
  return kept;
}

std::optional<LoadedRun> LoadKeptRun(const std::string& folder, const std::string& id) {
  const FolderRuns runs = OpenRuns(folder);
  // The newest journal that reads as one; a name is never taken as a path.
  for (auto name = runs.names.rbegin(); name != runs.names.rend(); ++name) {
    if (id != "last" && *name != id + std::string(kSuffix)) continue;
    if (std::optional<LoadedRun> run = LoadByName(runs.folder.get(), *name)) return run;
    // A named run has just one file, so the search ends if that does not load; "last" goes on to
    // the next older journal.
    if (id != "last") return std::nullopt;
  }
  return std::nullopt;
}

void PruneKeptRuns(const std::string& folder, const KeepRule& rule, long long now_epoch) {
  const FolderRuns runs = OpenRuns(folder);
  const std::size_t total = runs.names.size();
  for (std::size_t at = 0; at < total; ++at) {
    bool keep = false;
    if (rule.by == KeepRule::By::kCount) {
      // total - at is the place counted from the newest. With 5 journals and amount 2, positions 0
      // to 2 give 5, 4 and 3 and are removed, while 3 and 4 give 2 and 1 and stay. Amount 0 keeps
      // none, as the newest already gives 1.
      keep = total - at <= static_cast<std::size_t>(rule.amount);
    } else if (const std::optional<LoadedRun> run = LoadByName(runs.folder.get(), runs.names[at])) {
      // For 7 days the limit is 604800 seconds, and a run exactly that old is no longer kept. The
      // age counts from the start time in the header, so the journal has to be loaded.
      keep = now_epoch - run->header.started_epoch < rule.amount * kSecondsPerDay;
    }
    // The result is not checked, so a journal that cannot be removed does not stop the pruning of
    // the rest.
    if (!keep) ::unlinkat(runs.folder.get(), runs.names[at].c_str(), 0);
  }
}
