#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/run_options.h"
#include "comicinfo/comicinfo_values.h"

// A failure that no operation handles: it ends the whole run. The message
// names the archive.
class ArchiveFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The values for one archive: title, writer, series, volume and number
// expanded against its path, tags cut at every comma, count unchanged.
ComicInfoValues BuildComicInfoValues(const RunOptions& args, const std::string& archive_path);

// True when some value would be written: a non-empty text, at least one tag
// (an empty one counts) or a non-empty count.
bool HasValues(const ComicInfoValues& values);

// The index of the archive's ComicInfo entry: the first name whose last
// "/"-separated component is "comicinfo.xml" in any letter case.
std::optional<std::size_t> FindComicInfoEntry(const std::vector<std::string>& names);

// The --count text read as a base-10 integer (blanks around it and one sign
// allowed, any size) in its plain decimal form; "-1" when absent. Throws
// ArchiveFailure naming the archive for any other text.
std::string CountForCreation(const std::optional<std::string>& count, const std::string& archive_path);

// Processes one archive: updates, creates or prints its ComicInfo.xml as the
// options say. Failures of the called operations are logged there; the
// failures that end the run are thrown (ZipError, ArchiveFailure).
void process_archive_file(const std::string& archive_path, const RunOptions& args);
