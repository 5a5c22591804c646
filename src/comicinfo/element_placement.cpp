#include "comicinfo/element_placement.h"

#include <algorithm>
#include <cstddef>

#include "comicinfo/comicinfo_elements.h"

namespace {

bool IsWhiteSpace(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The text that stands before child `index`: the root's own text before the
// first child, otherwise the tail of the child before it.
std::string& TextBefore(XmlElement& root, std::size_t index) {
  return index == 0 ? root.text : root.children[index - 1].tail;
}

// Only layout is copied: text of mixed content must not be doubled.
std::string LayoutOf(const std::string& text) { return IsWhiteSpace(text) ? text : std::string(); }

// The index of the first child that the schema places after `position`;
// children the schema does not know keep their place and are passed over.
std::size_t InsertionIndex(const XmlElement& root, std::size_t position) {
  const auto later = std::find_if(root.children.begin(), root.children.end(), [&](const XmlElement& child) {
    const auto child_position = SchemaPosition(child.name);
    return child_position && *child_position > position;
  });
  return static_cast<std::size_t>(later - root.children.begin());
}

void InsertChild(XmlElement& root, std::size_t index, XmlElement element) {
  auto& children = root.children;
  if (index < children.size()) {
    // Before an existing child: the new one is followed by the white space
    // that stood before that child.
    element.tail = LayoutOf(TextBefore(root, index));
  } else if (!children.empty()) {
    // After the last child: the new one takes over the space before the end
    // tag, and the child before it gets the space between two children.
    element.tail = children.back().tail;
    children.back().tail = LayoutOf(TextBefore(root, children.size() - 1));
  }
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), std::move(element));
}

}  // namespace

void SetInSchemaOrder(XmlElement& root, std::string_view name, const std::string& value) {
  if (XmlElement* element = FindFirstChild(root, name)) {
    element->text = value;
    return;
  }
  const auto position = SchemaPosition(name);
  const std::size_t index = position ? InsertionIndex(root, *position) : root.children.size();
  InsertChild(root, index, XmlElement(std::string(name), value));
}

void RemoveChildren(XmlElement& root, std::string_view name) {
  auto& children = root.children;
  for (std::size_t index = children.size(); index-- > 0;) {
    if (children[index].name != name) continue;
    std::string& before = TextBefore(root, index);
    // The removed child's tail takes the place of the space before it; text
    // that is not layout stays where it is.
    if (IsWhiteSpace(before) && IsWhiteSpace(children[index].tail)) {
      before = children[index].tail;
    } else if (!IsWhiteSpace(children[index].tail)) {
      before += children[index].tail;
    }
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
  }
}
