#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/run_options.h"
#include "comicinfo/comicinfo_values.h"

// A failure of one archive that no operation handles, such as a document
// that cannot be printed because it is not UTF-8: it is reported on standard
// error and the run goes on with the next archive. The message names the
// archive. (ZipError from listing or reading the archive, and
// XmlEncodingRefusedError from the --fix-xml check, are failures of the
// archive too.)
class ArchiveFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure that ends the whole run at once: an invalid expression in an
// option, a count that is no integer when a document is created, standard
// output that cannot be written. The message names the archive.
class RunFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The values for one archive: title, writer, series, volume and number
// expanded against its path, tags cut at every comma, count unchanged.
// Every expression that the values carry is checked on the way: the suffix
// form in the five expanded texts, and the prefix form in the title, writer
// and series, which are resolved later. Throws RunFailure naming the archive
// and the option for the first invalid one.
ComicInfoValues BuildComicInfoValues(const RunOptions& args, const std::string& archive_path);

// True when some value would be written: a non-empty text, at least one tag
// (an empty one counts) or a non-empty count.
bool HasValues(const ComicInfoValues& values);

// The index of the archive's ComicInfo entry: the first name whose last
// "/"-separated component is "comicinfo.xml" in any letter case.
std::optional<std::size_t> FindComicInfoEntry(const std::vector<std::string>& names);

// The --count text read as a base-10 integer (blanks around it and one sign
// allowed, any size) in its plain decimal form; "-1" when absent. Throws
// RunFailure naming the archive for any other text: the command line lets
// only a blank count through, and that is no integer.
std::string CountForCreation(const std::optional<std::string>& count, const std::string& archive_path);

// Processes one archive: updates, creates or prints its ComicInfo.xml as the
// options say. Failures of the called operations are logged there; the
// others are thrown: failures of the archive (ArchiveFailure, ZipError,
// XmlEncodingRefusedError) and failures that end the run (RunFailure, and
// anything else, such as std::bad_alloc).
void process_archive_file(const std::string& archive_path, const RunOptions& args);
