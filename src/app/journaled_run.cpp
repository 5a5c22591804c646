#include "app/journaled_run.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/run_archives.h"
#include "app/undo_run.h"
#include "util/failure.h"
#include "util/journal/journal_folder.h"
#include "util/journal/keep_rule.h"
#include "util/journal/kept_runs.h"
#include "util/journal/run_journal.h"
#include "util/report/log.h"
#include "util/report/messages.h"

namespace {

// An option given beside --undo or --list-runs that only a run over
// archives takes; nothing when there is none.
std::optional<std::string_view> ArchiveOptionGiven(const RunOptions& args) {
  if (args.root_dir) return "--root";
  if (args.arc_file) return "--in";
  if (args.info_title || args.info_writer || args.info_series || args.info_tags || args.info_volume ||
      args.info_number || args.info_count) {
    return "a value option";
  }
  if (args.bPrint || args.bMetadata || args.bFixArcPath || args.bFixXml) return "--print, --metadata or --fix-*";
  // An undo previewed would be an undo done: a dry run of one is refused.
  if (args.bDryRun || args.bJson) return "--dry-run or --json";
  if (args.undo_run && args.bListRuns) return "--list-runs";
  return std::nullopt;
}

std::string Joined(const std::vector<std::string>& arguments) {
  std::string text = "veltrane";
  for (const std::string& argument : arguments) text += " " + argument;
  return text;
}

RunHeader HeaderFor(const std::vector<std::string>& arguments) {
  std::error_code ignored;
  return {NewRunId(), GetCurrentTime(), static_cast<long long>(std::time(nullptr)),
          std::filesystem::current_path(ignored).string(), arguments};
}

int ListRuns(const std::string& folder) {
  KeptRunsFolder(folder);
  for (const KeptRun& run : ListKeptRuns(folder)) {
    KeptRunListed(run.header.id, run.header.started, run.archives, Joined(run.header.arguments));
  }
  return 0;
}

int RunWithFolder(const RunOptions& args, const std::vector<std::string>& arguments, std::string_view prog,
                  const std::string& folder, const KeepRule& rule) {
  if (args.bListRuns) {
    if (args.keep_runs) PruneKeptRuns(folder, rule, std::time(nullptr));
    return ListRuns(folder);
  }
  std::optional<RunJournal> journal;
  if (!rule.keeps_none()) journal.emplace(folder, HeaderFor(arguments));
  UseRunJournal(journal ? &*journal : nullptr);
  int status = 0;
  if (args.undo_run) {
    SetVerbose(args.bVerbose);
    status = UndoRun(*args.undo_run, folder, prog);
  } else {
    status = RunArchives(args, prog);
  }
  UseRunJournal(nullptr);
  // A run that changed nothing leaves the kept runs as they are, unless
  // asked to prune them.
  if ((journal && journal->written()) || args.keep_runs) PruneKeptRuns(folder, rule, std::time(nullptr));
  return status;
}

}  // namespace

int RunWithJournal(const RunOptions& args, const std::vector<std::string>& arguments, std::string_view prog) {
  if (args.undo_run || args.bListRuns) {
    if (const auto other = ArchiveOptionGiven(args)) {
      JournalOptionAlone(prog, args.undo_run ? "--undo" : "--list-runs", *other);
      return 2;
    }
  }
  const KeepRule rule = args.keep_runs ? ParseKeepRule(*args.keep_runs).value_or(kDefaultKeepRule) : kDefaultKeepRule;
  // A run that keeps no journal and lists none needs no folder at all; nor
  // does a dry run, which writes nothing, its journal and pruning included.
  if (!args.undo_run && !args.bListRuns && (args.bDryRun || (rule.keeps_none() && !args.keep_runs))) {
    return RunArchives(args, prog);
  }
  std::string folder;
  try {
    folder = JournalFolderPath();
    return RunWithFolder(args, arguments, prog, folder, rule);
  } catch (const FailureError& error) {
    if (error.failure().kind != FailureKind::kJournalUnwritable) throw;
    JournalFailed(prog, error.failure());
    return 1;
  }
}
