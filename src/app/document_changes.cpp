/*
 * Compares two ComicInfo documents element by element. Each text is parsed, after a repair if need
 * be, into a list of name and text pairs. The new list is then looked up in the old one for added
 * and changed elements, and the old in the new for removed ones.
 */
#include "app/document_changes.h"

#include <algorithm>
#include <utility>

#include "comicinfo/comicinfo_fix.h"
#include "comicinfo/xml_parse.h"
#include "comicinfo/xml_serialize.h"
#include "util/failure.h"

namespace {

using Elements = std::vector<std::pair<std::string, std::string>>;

std::string ValueOf(const XmlElement& element) {
  if (element.children.empty()) return element.text;
  try {
    return SerializeXmlDocument(element);
  } catch (const FailureError& error) {
    // An element that cannot be serialized is compared by the failure's detail, so that it does
    // not end the whole comparison.
    return error.failure().detail;
  }
}

Elements ElementsOf(const XmlElement& root) {
  Elements elements;
  for (const XmlElement& child : root.children) {
    const bool seen =
        std::any_of(elements.begin(), elements.end(), [&](const auto& element) { return element.first == child.name; });
    if (!seen) elements.emplace_back(child.name, ValueOf(child));
  }
  return elements;
}

Elements ParsedElements(std::string_view document) {
  XmlParseResult parsed = ParseXmlDocument(document);
  if (parsed.status == XmlParseStatus::kOk) return ElementsOf(parsed.root);
  // The repair is tried only once the plain parse has failed, and its result has to parse in turn.
  const ComicInfoXmlCheck check = ValidateAndFixComicInfoXML(document);
  if (!check.repaired) return {};
  parsed = ParseXmlDocument(*check.repaired);
  return parsed.status == XmlParseStatus::kOk ? ElementsOf(parsed.root) : Elements{};
}

// The pointer leads into the list and holds only while that list is unchanged; null means absent,
// unlike an empty text.
const std::string* Find(const Elements& elements, const std::string& name) {
  const auto found =
      std::find_if(elements.begin(), elements.end(), [&](const auto& element) { return element.first == name; });
  return found == elements.end() ? nullptr : &found->second;
}

}  // namespace

std::vector<ElementChange> ElementChanges(const std::optional<std::string>& before, std::string_view after) {
  const Elements old_elements = before ? ParsedElements(*before) : Elements{};
  const Elements new_elements = ParsedElements(after);
  std::vector<ElementChange> changes;
  for (const auto& [name, text] : new_elements) {
    const std::string* old_text = Find(old_elements, name);
    if (old_text == nullptr) {
      changes.push_back({name, std::nullopt, text});
    } else if (*old_text != text) {
      changes.push_back({name, *old_text, text});
    }
  }
  for (const auto& [name, text] : old_elements) {
    // From Title=A, Count=3 to Title=B, Year=2024 the result is Title changed, Year added, then
    // Count removed.
    if (Find(new_elements, name) == nullptr) changes.push_back({name, text, std::nullopt});
  }
  return changes;
}
