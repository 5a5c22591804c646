#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One element of a ComicInfo document that a change sets, adds or removes:
// its text before (absent when it is added) and after (absent when it is
// removed).
struct ElementChange {
  std::string element;
  std::optional<std::string> before;
  std::optional<std::string> after;
};

// The elements under the root that differ between two stored documents,
// compared by name (the first of a name counts) and text; an element with
// children of its own (Pages) compares as its serialized form. New and
// changed elements come in the new document's order, removed ones after
// them. A document before that does not parse is read as its ampersand
// repair would read it; one that still does not parse, or none at all,
// counts as no elements.
std::vector<ElementChange> ElementChanges(const std::optional<std::string>& before, std::string_view after);
