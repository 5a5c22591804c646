#pragma once

#include <functional>
#include <optional>

#include "comicinfo/comicinfo_values.h"
#include "expr/resolve_regex_transform.h"
#include "util/failure.h"

// Prefix expressions in title, writer and series are compiled once per
// archive, here in the driver, and applied when the document's current texts
// are known: on update and in metadata mode through ComicInfoValues::resolve,
// on creation against empty texts.

// A resolve function for ComicInfoValues that applies the three values, each
// to its own element's current text.
std::function<ResolvedTexts(const CurrentTexts&)> PrefixResolver(ResolvableValue title, ResolvableValue writer,
                                                                 ResolvableValue series);

// Reads the values' title, writer and series and sets values.resolve to
// apply them. When one is an invalid expression, its Failure (title before
// writer before series) comes back and the values stay as they were.
std::optional<Failure> AddPrefixResolution(ComicInfoValues& values);
