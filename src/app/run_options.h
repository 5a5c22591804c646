#pragma once

#include <optional>
#include <string>
#include <vector>

// One --with: an element's name as the schema spells it, and its value
// unchanged.
struct ElementOption {
  std::string name;
  std::string value;
};

// The parsed command line. Texts hold the arguments unchanged (absent when
// the option was not given); nothing is trimmed or converted while parsing.
// Element names given to --with and --omit are the one exception: they are
// matched to the schema's elements and kept in its spelling.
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
  std::vector<ElementOption> info_with;    // --with: one per element, the last given for it
  std::vector<std::string> info_omit;      // --omit: element names as the schema spells them, once each
  std::optional<std::string> undo_run;     // --undo
  bool bListRuns = false;                  // --list-runs
  std::optional<std::string> keep_runs;    // --keep
  bool bDryRun = false;                    // --dry-run
  bool bJson = false;                      // --json
};
