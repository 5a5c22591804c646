#include "app/run_archives.h"

#include <exception>
#include <iostream>
#include <string>

#include "app/process_archive_file.h"
#include "util/files.h"
#include "util/log.h"

namespace {

// One line on standard error; the archive is named once, in front, unless
// the failure's own description already begins with it.
void ReportFailure(std::string_view prog, const std::string& archive_path, const std::exception& failure) {
  std::string description = failure.what();
  for (char& c : description) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::cout << std::flush;
  std::cerr << prog << ": error: ";
  if (!description.starts_with(archive_path + ": ")) std::cerr << archive_path << ": ";
  std::cerr << description << '\n' << std::flush;
}

// Processes one archive; false after a failure that ends the run.
bool ProcessOrReport(const std::string& archive_path, const RunOptions& args, std::string_view prog) {
  try {
    process_archive_file(archive_path, args);
    return true;
  } catch (const std::exception& failure) {
    ReportFailure(prog, archive_path, failure);
    return false;
  }
}

}  // namespace

int RunArchives(const RunOptions& args, std::string_view prog) {
  SetVerbose(args.bVerbose);
  if (args.bVerbose) DbgOut("환영합니다! ComicInfo.XML 생성기를 시작합니다.", true);
  if (args.info_tags && !args.info_tags->empty()) DbgOut("입력된 태그: " + *args.info_tags, true);

  if (IsExistsPath(args.arc_file)) {
    DbgOut("대상 파일: " + *args.arc_file, true);
    if (!ProcessOrReport(*args.arc_file, args, prog)) return 1;
    return AnyFailureLogged() ? 1 : 0;
  }
  if (IsExistsPath(args.root_dir)) {
    DbgOut("입력 폴더: " + *args.root_dir, true);
    // The whole listing is made before the first archive is touched, so
    // rewrites (and their temporary files) never show up in it.
    const std::vector<std::string> archives = ListFileExtRcr(*args.root_dir, {"cbz"});
    for (const auto& archive_path : archives) {
      if (!IsExistsPath(archive_path)) continue;  // removed since the listing, or a broken link
      DbgOut("파일 발견: " + archive_path, true);
      if (!ProcessOrReport(archive_path, args, prog)) return 1;
    }
  }
  // A failure an operation logged did not stop the run, but a script or a
  // scheduled job must still learn of it.
  return AnyFailureLogged() ? 1 : 0;
}
