#pragma once

#include <optional>
#include <string>
#include <vector>

#include "comicinfo/comicinfo_values.h"
#include "util/archive/opened_archive.h"

// Metadata mode for one archive: builds a document from the archive's
// ".metadata" entry, lays the values over it, prints it when `print` is set, and
// stores it as the top-level "ComicInfo.xml" in every case but one, in place
// of a top-level document of another letter case when the archive's document
// is one (ChooseComicInfoEntry); nothing else is removed. An archive that
// already holds that very document is left alone, with no line after the
// first, as an update that changes nothing. Returns true once the archive
// holds the document; every failure of the archive is logged and leaves the
// run going, standard output gone included.
bool ProcessMetadataWithValues(OpenedArchive& archive, bool print, const ComicInfoValues& values);

// The same for the archive at strArcPath, with the values one by one; tags
// absent stands for no tags. The
// values come unchecked: a title, writer or series that is an invalid
// expression is logged as the archive's failure (false) before anything is
// read.
bool ProcessMetadataToCBZ(const std::string& strArcPath, bool bPrint, const std::optional<std::string>& volume,
                          const std::optional<std::string>& number, const std::optional<std::string>& count,
                          const std::optional<std::string>& info_title, const std::optional<std::string>& info_writer,
                          const std::optional<std::string>& info_series,
                          const std::optional<std::vector<std::string>>& tags);
