#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "comicinfo/comicinfo_values.h"
#include "comicinfo/xml_element.h"

// The title, writer and series that the values give for a document with
// these current texts: values.resolve's outcome, or the three texts as given.
ResolvedTexts ResolveTexts(const ComicInfoValues& values, const CurrentTexts& current);

// Lays the values over a parsed document in place. Title, writer, series and
// the --with values are first resolved against the texts of the root's first
// child of their name, and the --with values checked against their element's
// form; then Title, Writer, Series, Tags, Number, Volume and Count are set
// (first direct child of that exact name) or appended to the root, the
// --with values set in the schema's order (SetInSchemaOrder), and the
// omitted elements removed. Raises a Failure of kind kValueUnfit, before
// anything has changed, for a value its element cannot hold.
void ApplyComicInfoOverrides(XmlElement& root, const ComicInfoValues& values);

// Lays the --with values and the omissions over a document being created:
// a value that only transforms a stored text gives nothing here. Raises as
// ApplyComicInfoOverrides does.
void ApplyElementsToCreated(XmlElement& root, const ComicInfoValues& values);

// Raises a Failure of kind kValueUnfit, "--with {Name} '{text}' is not
// {forms}", when the text does not have the form of the element of that name.
void CheckElementValue(std::string_view name, const std::string& text);

// The text cut at every ",": pieces untrimmed, empty ones kept.
std::vector<std::string> SplitAtCommas(const std::string& text);
