#pragma once

#include "comicinfo/comicinfo_values.h"
#include "comicinfo/xml_element.h"

// Lays the values over a parsed document in place. Title, writer and series
// are first resolved against the texts of the root's first Title, Writer and
// Series; then Title, Writer, Series, Tags, Number, Volume and Count are set
// (first direct child of that exact name) or appended to the root.
void ApplyComicInfoOverrides(XmlElement& root, const ComicInfoValues& values);
