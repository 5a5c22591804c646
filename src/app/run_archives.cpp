#include "app/run_archives.h"

#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "app/process_archive_file.h"
#include "comicinfo/comicinfo_fix.h"
#include "util/files.h"
#include "util/log.h"
#include "util/text.h"
#include "util/zip.h"

namespace {

// One line on standard error; the archive is named once, in front, unless
// the failure's own description already begins with it.
void ReportFailure(std::string_view prog, const std::string& archive_path, std::string_view description) {
  if (description.starts_with(archive_path + ": ")) {
    ErrOut(prog, description);
  } else {
    ErrOut(prog, archive_path + ": " + std::string(description));
  }
}

enum class Outcome { kDone, kArchiveFailed, kRunEnds };

// Processes one archive. A failure that belongs to this archive alone (it is
// no readable zip, its ComicInfo entry cannot be read, its document cannot
// be checked or printed) is reported and the run goes on with the next
// archive: one bad file must not keep a library from being processed. Any
// other failure concerns the run itself (an invalid option, standard output
// gone, memory exhausted, a fault of the program) and ends it.
Outcome ProcessOrReport(const std::string& archive_path, const RunOptions& args, std::string_view prog) {
  try {
    process_archive_file(archive_path, args);
    return Outcome::kDone;
  } catch (const ArchiveFailure& failure) {
    ReportFailure(prog, archive_path, failure.what());
  } catch (const FailureError& failure) {
    ReportFailure(prog, archive_path, failure.what());
  } catch (const XmlEncodingRefusedError& failure) {
    ReportFailure(prog, archive_path, failure.what());
  } catch (const std::bad_alloc&) {
    ReportFailure(prog, archive_path, "out of memory");
    return Outcome::kRunEnds;
  } catch (const std::exception& failure) {
    ReportFailure(prog, archive_path, failure.what());
    return Outcome::kRunEnds;
  }
  return Outcome::kArchiveFailed;
}

bool IsFolder(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

int ProcessFolder(const std::string& root_dir, const RunOptions& args, std::string_view prog) {
  DbgOut("입력 폴더: " + root_dir, true);
  if (!IsFolder(root_dir)) {
    ErrOut(prog, root_dir + ": not a folder");
    return 1;
  }
  // The whole listing is made before the first archive is touched, so
  // rewrites (and their temporary files) never show up in it.
  const std::vector<std::string> archives = ListFileExtRcr(root_dir, {"cbz"});
  bool any_failed = false;
  for (const auto& archive_path : archives) {
    if (!IsExistsPath(archive_path)) continue;  // removed since the listing, or a broken link
    DbgOut("파일 발견: " + archive_path, true);
    const Outcome outcome = ProcessOrReport(archive_path, args, prog);
    if (outcome == Outcome::kRunEnds) return 1;
    any_failed = any_failed || outcome == Outcome::kArchiveFailed;
  }
  return any_failed ? 1 : 0;
}

}  // namespace

int RunArchives(const RunOptions& args, std::string_view prog) {
  SetVerbose(args.bVerbose);
  if (args.bVerbose) DbgOut("환영합니다! ComicInfo.XML 생성기를 시작합니다.", true);
  if (args.info_tags && !args.info_tags->empty()) DbgOut("입력된 태그: " + *args.info_tags, true);

  int status = 0;
  if (IsExistsPath(args.arc_file)) {
    DbgOut("대상 파일: " + *args.arc_file, true);
    status = ProcessOrReport(*args.arc_file, args, prog) == Outcome::kDone ? 0 : 1;
  } else if (IsExistsPath(args.root_dir)) {
    status = ProcessFolder(*args.root_dir, args, prog);
  } else if (!IsEmptyStr(args.arc_file) || !IsEmptyStr(args.root_dir)) {
    // A path was named and nothing is there: a typo or a stray blank must
    // not pass for a run that found nothing to do. The --in path is named
    // when given, since it would have been used before --root.
    ErrOut(prog, (IsEmptyStr(args.arc_file) ? *args.root_dir : *args.arc_file) + ": no such file or folder");
    return 1;
  }
  // A failure an operation logged did not stop the run, but a script or a
  // scheduled job must still learn of it.
  return status != 0 || AnyFailureLogged() ? 1 : 0;
}
