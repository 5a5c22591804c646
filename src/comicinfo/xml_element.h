#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One element of a document tree. A name in a namespace is held as
// "{uri}local"; "{" cannot start an XML name, so such a name never equals a
// plain one. Indentation lives in `text` (before the first child) and in each
// child's `tail` (after its end tag).
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // in order
  std::string text;
  std::vector<XmlElement> children;
  std::string tail;

  XmlElement() = default;
  explicit XmlElement(std::string element_name, std::string element_text = {});
  XmlElement(const XmlElement&) = default;
  XmlElement(XmlElement&&) noexcept = default;
  XmlElement& operator=(const XmlElement&) = default;
  XmlElement& operator=(XmlElement&&) noexcept = default;
  // Releases deep trees without recursion, so nesting depth cannot exhaust the stack.
  ~XmlElement();
};

// The first direct child named exactly `name`, or null.
XmlElement* FindFirstChild(XmlElement& parent, std::string_view name);
const XmlElement* FindFirstChild(const XmlElement& parent, std::string_view name);

// Appends a child holding `text` and no tail; returns it.
XmlElement& AppendChild(XmlElement& parent, std::string name, std::string text = {});
