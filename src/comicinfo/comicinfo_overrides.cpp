#include "comicinfo/comicinfo_overrides.h"

#include <algorithm>
#include <optional>
#include <string>

#include "comicinfo/comicinfo_create.h"
#include "comicinfo/comicinfo_elements.h"
#include "comicinfo/element_placement.h"
#include "util/failure.h"
#include "util/text.h"

namespace {

std::string CurrentText(const XmlElement& root, std::string_view name) {
  const XmlElement* element = FindFirstChild(root, name);
  return element ? element->text : std::string();
}

// Replaces the text of the first child of that name, keeping its attributes,
// children and tail; or appends a new child as the root's last.
void SetOrAppend(XmlElement& root, std::string_view name, const std::string& value) {
  if (XmlElement* element = FindFirstChild(root, name)) {
    element->text = value;
  } else {
    AppendChild(root, std::string(name), value);
  }
}

// Volume and number of "-1" stand for "not given".
bool IsGivenIndex(const std::optional<std::string>& value) { return IsNonEmpty(value) && *value != "-1"; }

// Tags are written as creation writes them, so that giving the tags a
// document already holds changes nothing, and a second identical run leaves
// every archive alone. Tags that are all blank give nothing to write.
void ReplaceTags(XmlElement& root, const std::vector<std::string>& tags) {
  const std::string joined = JoinTrimmedTags(tags);
  if (joined.empty()) return;
  auto& children = root.children;
  const auto first =
      std::find_if(children.begin(), children.end(), [](const XmlElement& child) { return child.name == "Tags"; });
  if (first != children.end() && first->text == joined) return;
  // The removed element's tail goes with it.
  if (first != children.end()) children.erase(first);
  AppendChild(root, "Tags", joined);
}

struct ElementText {
  std::string_view name;
  std::string text;
};

// The text that one --with value writes, or nothing when it gives none;
// checked against the element's form before anything is changed.
std::optional<ElementText> ElementTextOf(const ElementValue& value, const std::optional<std::string>& text) {
  if (!IsNonEmpty(text)) return std::nullopt;
  std::string written = value.name == "Tags" ? JoinTrimmedTags(SplitAtCommas(*text)) : *text;
  if (written.empty()) return std::nullopt;
  CheckElementValue(value.name, written);
  return ElementText{value.name, std::move(written)};
}

void SetAndRemove(XmlElement& root, const std::vector<ElementText>& texts, const std::vector<std::string>& omitted) {
  for (const auto& element : texts) SetInSchemaOrder(root, element.name, element.text);
  for (const auto& name : omitted) RemoveChildren(root, name);
}

}  // namespace

std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const auto comma = text.find(',', start);
    pieces.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return pieces;
    start = comma + 1;
  }
}

void CheckElementValue(std::string_view name, const std::string& text) {
  const ComicInfoElement* element = FindComicInfoElement(name);
  if (element == nullptr || HasElementForm(*element, text)) return;
  RaiseFailure(FailureKind::kValueUnfit, {}, "--with " + UnfitValueText(*element, text));
}

ResolvedTexts ResolveTexts(const ComicInfoValues& values, const CurrentTexts& current) {
  if (values.resolve) return values.resolve(current);
  return {values.title, values.writer, values.series};
}

void ApplyComicInfoOverrides(XmlElement& root, const ComicInfoValues& values) {
  // Every value is resolved against the document as it was received, and
  // checked, before anything changes.
  const ResolvedTexts texts =
      ResolveTexts(values, {CurrentText(root, "Title"), CurrentText(root, "Writer"), CurrentText(root, "Series")});
  std::vector<ElementText> elements;
  for (const auto& value : values.elements) {
    const std::optional<std::string> text = value.resolve ? value.resolve(CurrentText(root, value.name)) : value.text;
    if (auto element = ElementTextOf(value, text)) elements.push_back(std::move(*element));
  }
  if (IsNonEmpty(texts.title)) SetOrAppend(root, "Title", *texts.title);
  if (IsNonEmpty(texts.writer)) SetOrAppend(root, "Writer", *texts.writer);
  if (IsNonEmpty(texts.series)) SetOrAppend(root, "Series", *texts.series);
  if (!values.tags.empty()) ReplaceTags(root, values.tags);
  if (IsGivenIndex(values.number)) SetOrAppend(root, "Number", *values.number);
  if (IsGivenIndex(values.volume)) SetOrAppend(root, "Volume", *values.volume);
  if (values.count) SetOrAppend(root, "Count", *values.count);
  SetAndRemove(root, elements, values.omitted);
}

void ApplyElementsToCreated(XmlElement& root, const ComicInfoValues& values) {
  std::vector<ElementText> elements;
  for (const auto& value : values.elements) {
    if (value.transforms_stored_text) continue;  // there is no stored text to transform
    if (auto element = ElementTextOf(value, value.text)) elements.push_back(std::move(*element));
  }
  SetAndRemove(root, elements, values.omitted);
}
