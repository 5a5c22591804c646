#pragma once

#include <string>

#include "expr/marked_text.h"

// The pattern as the engine is given it: typed text as written, and every
// run of text from a path quoted so that it matches itself, whatever it
// holds ("Bad (", "Foo (2019)", "\E", a line feed) and wherever it stands
// (in a character class, after "(?x)", inside a typed \Q...\E). A typed
// backslash right before such a run has nothing typed to escape; since an
// escaped punctuation character matches itself, it is dropped, and the run
// matches literally all the same.
std::string PatternSource(const MarkedText& pattern);
