#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/run_options.h"
#include "comicinfo/comicinfo_values.h"
#include "util/archive/document_entry.h"
#include "util/archive/opened_archive.h"

// The values for one archive: title, writer, series, volume and number
// expanded against its path, tags cut at every comma, count unchanged.
// Every expression that the values carry is compiled once on the way: the
// suffix form in the five texts, applied at once, and the prefix form in the
// expanded title, writer and series, which `resolve` applies to the
// document's current texts later. Raises the Failure of RunValues::Build.
// A run keeps one RunValues for all its archives instead.
ComicInfoValues BuildComicInfoValues(const RunOptions& args, const std::string& archive_path);

// True when some value would be written: a non-empty text, at least one tag
// (an empty one counts) or a non-empty count.
bool HasValues(const ComicInfoValues& values);

// True when some value would be written into a document being created: as
// HasValues, less the values that only transform the text a document holds
// (a bare s/.../.../), which give a new document nothing, and less the
// omissions.
bool HasCreationValues(const ComicInfoValues& values);

// The index of the archive's ComicInfo entry, as ChooseComicInfoEntry picks
// it: the top-level "ComicInfo.xml", else a top-level one in another letter
// case, else the first name whose last "/"-separated component is
// "comicinfo.xml" in any letter case.
std::optional<std::size_t> FindComicInfoEntry(const std::vector<std::string>& names);

// The --count text read as a base-10 integer (blanks around it and one sign
// allowed, any size) in its plain decimal form; "-1" when absent. Raises a
// Failure of kind kInvalidOption naming the archive for any other text: the
// command line lets only a blank count through, and that is no integer.
std::string CountForCreation(const std::optional<std::string>& count, const std::string& archive_path);

// Processes one archive: updates, creates or prints its ComicInfo.xml as the
// options say. Failures of the called operations are logged there; the
// others are raised as a Failure naming the archive, and whether the run
// goes on is the Failure's kind (EndsRun): an archive that is no readable
// zip, a document that cannot be printed or whose encoding the --fix-xml
// check refuses fail this archive alone; an invalid option or standard
// output gone end the run. Log lines lost during the archive's processing
// (or before it) end the run once it is over (TakeLogLoss).
void process_archive_file(const std::string& archive_path, const RunOptions& args);

// The stages of process_archive_file after the values are built and the
// archive is opened (which comes second, so that an invalid expression ends
// the run before the archive is looked at).
void ProcessOpenedArchive(OpenedArchive& archive, const RunOptions& args, const ComicInfoValues& values);
