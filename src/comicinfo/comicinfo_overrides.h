#pragma once

#include "comicinfo/comicinfo_values.h"
#include "comicinfo/xml_element.h"

// The title, writer and series that the values give for a document with
// these current texts: values.resolve's outcome, or the three texts as given.
ResolvedTexts ResolveTexts(const ComicInfoValues& values, const CurrentTexts& current);

// Lays the values over a parsed document in place. Title, writer and series
// are first resolved (ResolveTexts) against the texts of the root's first
// Title, Writer and Series; then Title, Writer, Series, Tags, Number, Volume and Count are set
// (first direct child of that exact name) or appended to the root.
void ApplyComicInfoOverrides(XmlElement& root, const ComicInfoValues& values);
