#include "comicinfo/xml_element.h"

#include <algorithm>
#include <new>

XmlElement::XmlElement(std::string element_name, std::string element_text)
    : name(std::move(element_name)), text(std::move(element_text)) {}

XmlElement::~XmlElement() {
  // Detach descendants level by level into one flat list; each element is
  // destroyed only once it has no children left.
  try {
    std::vector<XmlElement> pending = std::move(children);
    while (!pending.empty()) {
      XmlElement last = std::move(pending.back());
      pending.pop_back();
      for (auto& child : last.children) pending.push_back(std::move(child));
      last.children.clear();
    }
  } catch (const std::bad_alloc&) {
    // Out of memory while a tree is released, often while an earlier
    // allocation failure unwinds: what is left goes by the members' own
    // destructors, which allocate nothing. A destructor must not throw.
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
