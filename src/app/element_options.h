#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/run_options.h"

// Reads the arguments of every --with (NAME=VALUE) and --omit (NAME), in
// command-line order, into options.info_with and options.info_omit. Names are
// matched to the schema's elements without regard to letter case. A value
// that holds no path variable and no expression is checked against its
// element's form here, since it is the same for every archive. Gives the
// message of the first command-line error ("argument --with: ..."): a name
// the schema does not know, a --with without "=" or without a value, a
// literal value without its element's form, or an element that is also given
// by one of the seven element options or by the other of the two.
std::optional<std::string> ReadElementOptions(const std::vector<std::string>& with,
                                              const std::vector<std::string>& omit, RunOptions& options);
