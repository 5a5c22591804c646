#include "comicinfo/xml_element.h"

#include <algorithm>

XmlElement::XmlElement(std::string element_name, std::string element_text)
    : name(std::move(element_name)), text(std::move(element_text)) {}

XmlElement::~XmlElement() {
  // Detach descendants level by level into one flat list; each element is
  // destroyed only once it has no children left.
  std::vector<XmlElement> pending = std::move(children);
  while (!pending.empty()) {
    XmlElement last = std::move(pending.back());
    pending.pop_back();
    for (auto& child : last.children) pending.push_back(std::move(child));
    last.children.clear();
  }
}

XmlElement* FindFirstChild(XmlElement& parent, std::string_view name) {
  auto found = std::find_if(parent.children.begin(), parent.children.end(),
                            [&](const XmlElement& child) { return child.name == name; });
  return found == parent.children.end() ? nullptr : &*found;
}

const XmlElement* FindFirstChild(const XmlElement& parent, std::string_view name) {
  return FindFirstChild(const_cast<XmlElement&>(parent), name);
}

XmlElement& AppendChild(XmlElement& parent, std::string name, std::string text) {
  return parent.children.emplace_back(std::move(name), std::move(text));
}
