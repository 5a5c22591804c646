#include "app/run_archives.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "app/archive_batch.h"
#include "app/archive_outcome.h"
#include "app/process_archive_file.h"
#include "app/run_progress.h"
#include "app/run_report.h"
#include "util/failure.h"
#include "util/fs/folder_walk.h"
#include "util/fs/listed_lookup.h"
#include "util/report/log.h"
#include "util/report/messages.h"
#include "util/text.h"

namespace {

// Tells why nothing could be done with a path given on the command line:
// only a path that leads nowhere has no such file or folder.
void ReportUnusablePath(std::string_view prog, const std::string& path, int error) {
  if (error == ENOENT || error == ENOTDIR) return NoSuchPath(prog, path);
  PathNotExamined(prog, path, SystemErrorText(error));
}

int ProcessFolder(const std::string& root_dir, const RunOptions& args, std::string_view prog) {
  RunProgress progress;
  // Ends with the progress line, however the run leaves here: a line written
  // after that (running out of memory) finds no progress line to clear.
  const Log::BeforeErrorLines clearing(RunLog(), [&progress] { progress.MakeRoomForErrorLine(); });
  RootFolder(root_dir);
  struct stat status {};
  if (::stat(root_dir.c_str(), &status) != 0) {
    ReportUnusablePath(prog, root_dir, errno);
    return 1;
  }
  if (!S_ISDIR(status.st_mode)) {
    NotAFolder(prog, root_dir);
    return 1;
  }
  // The whole listing is made before the first archive is touched, so
  // rewrites (and their temporary files) never show up in it.
  // A folder that cannot be listed hides its archives: the run goes on with
  // the rest of the tree but must not end as if nothing had been missed.
  bool any_failed = false;
  const FileListing archives = ListFiles(root_dir, {"cbz"}, [&](const std::string& folder, const std::string& error) {
    FolderUnlistable(prog, folder, error);
    any_failed = true;
  });
  progress.Found(archives.size());
  bool run_ended = false;
  {
    ArchiveBatch batch(args, prog, progress);
    ListedLookup lookup(archives);
    std::size_t number = 0;
    for (FileListing::Cursor file(archives); !run_ended && file.Next();) {
      ++number;
      // An archive whose folder is no longer the one listed fails with the
      // reason; the open then tells whether the archive is still there.
      const std::string archive_path = archives.FilePath(file.folder(), file.name());
      std::optional<Failure> unreachable;
      if (auto unreached = lookup.ReachFolder(file.folder())) {
        unreachable =
            Failure{FailureKind::kZipUnreadable, archive_path, std::move(unreached->reason), unreached->error};
      }
      const Outcome outcome = batch.Process(number, archive_path, unreachable);
      run_ended = outcome == Outcome::kRunEnds;
      any_failed = any_failed || outcome == Outcome::kArchiveFailed;
    }
    run_ended = run_ended || batch.Settle() == Outcome::kRunEnds;
  }
  progress.Finish();
  return run_ended || any_failed ? 1 : 0;
}

}  // namespace

int RunArchives(const RunOptions& args, std::string_view prog) {
  SetVerbose(args.bVerbose);
  StartRunReport(args);
  if (args.bVerbose) RunStarting();
  if (args.info_tags && !args.info_tags->empty()) TagsGiven(*args.info_tags);

  // Each path is looked at once, so that what is reported is what was seen.
  const int arc_error = IsEmptyStr(args.arc_file) ? ENOENT : PathError(*args.arc_file);
  const int root_error = !IsEmptyStr(args.arc_file) || IsEmptyStr(args.root_dir) ? ENOENT : PathError(*args.root_dir);
  int status = 0;
  if (arc_error == 0) {
    TargetArchive(*args.arc_file);
    const std::string& archive_path = *args.arc_file;
    const auto process = [&] { process_archive_file(archive_path, args); };
    status = ProcessOrReport(archive_path, prog, process) == Outcome::kDone ? 0 : 1;
    EndArchiveReport(TakeArchiveRecord(), status != 0 || AnyFailureLogged());
  } else if (!IsEmptyStr(args.arc_file)) {
    // A path was named and nothing is there: a typo or a stray blank must
    // not pass for a run that found nothing to do, nor widen a run meant
    // for one archive to the whole --root folder beside it.
    const bool names_nothing = arc_error == ENOENT || arc_error == ENOTDIR;
    if (names_nothing && !IsEmptyStr(args.root_dir) && PathError(*args.root_dir) == 0) {
      ArchiveMissingBesideRoot(prog, *args.arc_file);
    } else {
      ReportUnusablePath(prog, *args.arc_file, arc_error);
    }
    return EndRunReport(1);
  } else if (root_error == 0) {
    status = ProcessFolder(*args.root_dir, args, prog);
  } else if (!IsEmptyStr(args.root_dir)) {
    ReportUnusablePath(prog, *args.root_dir, root_error);
    return EndRunReport(1);
  }
  // Log lines lost after the last archive, or with none to process.
  if (const auto lost = TakeLogLoss()) LogLinesLost(prog, *lost);
  // A failure an operation logged did not stop the run, but a script or a
  // scheduled job must still learn of it.
  return EndRunReport(status != 0 || AnyFailureLogged() ? 1 : 0);
}
