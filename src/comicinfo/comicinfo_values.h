#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The texts of a document's first Title, Writer and Series: empty when the
// element is absent or has no text.
struct CurrentTexts {
  std::string title{};
  std::string writer{};
  std::string series{};
};

// The title, writer and series to lay over one document.
struct ResolvedTexts {
  std::optional<std::string> title{};
  std::optional<std::string> writer{};
  std::optional<std::string> series{};
};

// A value given for one element by its name (--with), after expansion.
struct ElementValue {
  std::string name{};                 // spelt as the schema spells it
  std::optional<std::string> text{};  // empty counts as not given
  // When set, works out the text to write from the element's current text
  // (the empty text when the document has none), as `resolve` below does
  // for the title.
  std::function<std::optional<std::string>(const std::string&)> resolve{};
  // True when the value only transforms the text a document holds, and so
  // gives nothing to a document being created.
  bool transforms_stored_text = false;
};

// The values to lay over one archive's document, after expansion.
struct ComicInfoValues {
  std::optional<std::string> title{};
  std::optional<std::string> writer{};
  std::optional<std::string> series{};
  std::optional<std::string> volume{};
  std::optional<std::string> number{};
  std::vector<std::string> tags{};
  std::optional<std::string> count{};  // the --count text unchanged
  // When set, works out the title, writer and series to write from the
  // document's current texts, in place of the three texts above: the caller
  // that read expressions in them applies those here. The texts above stay
  // what was given, for telling whether any value was.
  std::function<ResolvedTexts(const CurrentTexts&)> resolve{};
  std::vector<ElementValue> elements{};  // --with, one per element
  std::vector<std::string> omitted{};    // --omit: names of elements to remove, schema spelling
};

// One <Page> of a created document.
struct PageEntry {
  std::optional<std::uint64_t> image{};
};

// The contents of a created document, filled with designated initialisers.
// Texts that are empty are absent; a number of "-1" is absent too; count,
// when given, is written unchanged.
struct ComicInfoFields {
  std::string title{};
  std::string writer{};
  std::string series{};
  std::vector<std::string> tags{};  // written trimmed, blank ones left out
  std::vector<PageEntry> pages{};
  std::string language{};
  std::string characters{};
  std::string teams{};
  std::string volume{};
  std::string number{};
  std::optional<std::string> count{};
};
