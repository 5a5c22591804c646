#include "app/run_archives.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/archive_batch.h"
#include "app/archive_outcome.h"
#include "app/process_archive_file.h"
#include "app/run_progress.h"
#include "app/run_report.h"
#include "util/failure.h"
#include "util/fs/folder_walk.h"
#include "util/report/log.h"
#include "util/report/messages.h"
#include "util/text.h"

namespace {

// Whether a listed archive is still there to process. The listing reaches
// folders by descriptor, so it may name paths longer than the system takes
// in one call; those are looked up name by name when the archive is opened,
// which then reports what it finds.
bool StillListed(const std::string& archive_path) {
  if (IsExistsPath(archive_path)) return true;
  struct stat status {};
  return ::stat(archive_path.c_str(), &status) != 0 && errno == ENAMETOOLONG;
}

bool IsFolder(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

int ProcessFolder(const std::string& root_dir, const RunOptions& args, std::string_view prog) {
  RunProgress progress;
  BeforeErrorLine([&progress] { progress.MakeRoomForErrorLine(); });
  RootFolder(root_dir);
  if (!IsFolder(root_dir)) {
    NotAFolder(prog, root_dir);
    return 1;
  }
  // The whole listing is made before the first archive is touched, so
  // rewrites (and their temporary files) never show up in it.
  // A folder that cannot be listed hides its archives: the run goes on with
  // the rest of the tree but must not end as if nothing had been missed.
  bool any_failed = false;
  const std::vector<std::string> archives =
      ListFileExtRcr(root_dir, {"cbz"}, [&](const std::string& folder, const std::string& error) {
        FolderUnlistable(prog, folder, error);
        any_failed = true;
      });
  progress.Found(archives.size());
  bool run_ended = false;
  {
    ArchiveBatch batch(args, prog, progress);
    for (std::size_t index = 0; index < archives.size() && !run_ended; ++index) {
      const std::string& archive_path = archives[index];
      if (!StillListed(archive_path)) continue;  // removed since the listing, or a broken link
      const Outcome outcome = batch.Process(index + 1, archive_path);
      run_ended = outcome == Outcome::kRunEnds;
      any_failed = any_failed || outcome == Outcome::kArchiveFailed;
    }
    run_ended = run_ended || batch.Settle() == Outcome::kRunEnds;
  }
  progress.Finish();
  BeforeErrorLine(nullptr);
  return run_ended || any_failed ? 1 : 0;
}

}  // namespace

int RunArchives(const RunOptions& args, std::string_view prog) {
  SetVerbose(args.bVerbose);
  StartRunReport(args);
  if (args.bVerbose) RunStarting();
  if (args.info_tags && !args.info_tags->empty()) TagsGiven(*args.info_tags);

  int status = 0;
  if (IsExistsPath(args.arc_file)) {
    TargetArchive(*args.arc_file);
    const std::string& archive_path = *args.arc_file;
    const auto process = [&] { process_archive_file(archive_path, args); };
    status = ProcessOrReport(archive_path, prog, process) == Outcome::kDone ? 0 : 1;
    EndArchiveReport(TakeArchiveRecord(), status != 0 || AnyFailureLogged());
  } else if (IsExistsPath(args.root_dir)) {
    status = ProcessFolder(*args.root_dir, args, prog);
  } else if (!IsEmptyStr(args.arc_file) || !IsEmptyStr(args.root_dir)) {
    // A path was named and nothing is there: a typo or a stray blank must
    // not pass for a run that found nothing to do. The --in path is named
    // when given, since it would have been used before --root.
    NoSuchPath(prog, IsEmptyStr(args.arc_file) ? *args.root_dir : *args.arc_file);
    return EndRunReport(1);
  }
  // Log lines lost after the last archive, or with none to process.
  if (const auto lost = TakeLogLoss()) LogLinesLost(prog, *lost);
  // A failure an operation logged did not stop the run, but a script or a
  // scheduled job must still learn of it.
  return EndRunReport(status != 0 || AnyFailureLogged() ? 1 : 0);
}
