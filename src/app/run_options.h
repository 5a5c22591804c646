#pragma once

#include <optional>
#include <string>

// The parsed command line. Texts hold the arguments unchanged (absent when
// the option was not given); nothing is trimmed or converted while parsing.
struct RunOptions {
  std::optional<std::string> root_dir;     // --root
  std::optional<std::string> arc_file;     // --in
  std::optional<std::string> info_title;   // --title
  std::optional<std::string> info_writer;  // --author
  std::optional<std::string> info_series;  // --series
  std::optional<std::string> info_tags;    // --tags
  std::optional<std::string> info_volume;  // --volume
  std::optional<std::string> info_number;  // --number
  std::optional<std::string> info_count;   // --count
  bool bPrint = false;                     // --print
  bool bMetadata = false;                  // --metadata
  bool bVerbose = false;                   // --verbose
  bool bFixArcPath = false;                // --fix-arc-path
  bool bFixXml = false;                    // --fix-xml
  bool bDryRun = false;                    // --dry-run
  bool bJson = false;                      // --json
};
