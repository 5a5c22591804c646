#include "comicinfo/comicinfo_overrides.h"

#include <algorithm>
#include <optional>
#include <string>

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

void ReplaceTags(XmlElement& root, const std::vector<std::string>& tags) {
  auto& children = root.children;
  const auto first =
      std::find_if(children.begin(), children.end(), [](const XmlElement& child) { return child.name == "Tags"; });
  // The removed element's tail goes with it.
  if (first != children.end()) children.erase(first);
  AppendChild(root, "Tags", Join(tags, ","));
}

}  // namespace

ResolvedTexts ResolveTexts(const ComicInfoValues& values, const CurrentTexts& current) {
  if (values.resolve) return values.resolve(current);
  return {values.title, values.writer, values.series};
}

void ApplyComicInfoOverrides(XmlElement& root, const ComicInfoValues& values) {
  // All three are resolved against the document as it was received.
  const ResolvedTexts texts =
      ResolveTexts(values, {CurrentText(root, "Title"), CurrentText(root, "Writer"), CurrentText(root, "Series")});
  if (IsNonEmpty(texts.title)) SetOrAppend(root, "Title", *texts.title);
  if (IsNonEmpty(texts.writer)) SetOrAppend(root, "Writer", *texts.writer);
  if (IsNonEmpty(texts.series)) SetOrAppend(root, "Series", *texts.series);
  if (!values.tags.empty()) ReplaceTags(root, values.tags);
  if (IsGivenIndex(values.number)) SetOrAppend(root, "Number", *values.number);
  if (IsGivenIndex(values.volume)) SetOrAppend(root, "Volume", *values.volume);
  if (values.count) SetOrAppend(root, "Count", *values.count);
}
