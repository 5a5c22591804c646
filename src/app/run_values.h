#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/run_options.h"
#include "comicinfo/comicinfo_values.h"
#include "expr/option_expression.h"

// The values of a run, prepared once from its options and built for each
// archive: title, writer, series, volume, number and every --with value
// expanded against the archive's path, tags cut at every comma, count and
// omissions unchanged. The options'
// expressions are compiled once for the run (unless a path variable stands
// in them), and the working folder's path is read once, for the archives
// whose path names their folder by ".", ".." or not at all.
class RunValues {
 public:
  explicit RunValues(const RunOptions& args);

  // The values for one archive. Raises a Failure naming the archive and the
  // option: of kind kInvalidOption, which ends the run, for the first option
  // whose expression no path can make valid (checked for every option before
  // any path is looked at); of kind kValueRefused, for this archive alone,
  // when its path makes an expression invalid or a text to substitute in is
  // not valid UTF-8.
  ComicInfoValues Build(const std::string& archive_path);

 private:
  const RunOptions& args_;
  // The working folder's path; empty when it cannot be read (it was
  // removed), and then the folder names are the path's own.
  std::string working_folder_;
  OptionExpression title_;
  OptionExpression writer_;
  OptionExpression series_;
  OptionExpression volume_;
  OptionExpression number_;
  // Each --with value, by the element's name as the schema spells it.
  std::vector<std::pair<std::string, OptionExpression>> elements_;
};
