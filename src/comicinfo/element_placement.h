#pragma once

#include <string>
#include <string_view>

#include "comicinfo/xml_element.h"

// Setting and removing the root's elements by the schema's sequence, for
// values given by element name. The white space between elements is kept the
// way the document lays it out, so an indented document stays indented.

// Replaces the text of the root's first direct child of that name, keeping
// its attributes, children and tail; otherwise inserts a new child before the
// first child that the schema places after it (at the end when none is), with
// the same white space around it as its neighbours have.
void SetInSchemaOrder(XmlElement& root, std::string_view name, const std::string& value);

// Removes every direct child of that exact name, and with each the white
// space that stood before it, so the layout of the rest stays as it was.
void RemoveChildren(XmlElement& root, std::string_view name);
