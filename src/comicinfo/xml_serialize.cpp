/*
 * Turns an element tree into XML text declared as UTF-8, in two passes over the same tree. The
 * first runs while a Writer is constructed: it counts the elements and settles the namespace
 * prefixes. The second writes tags and escaped text into one output string and looks those
 * prefixes up. Both passes keep their own stack of elements, so deep nesting does not use up the
 * call stack. A forbidden character or a document over its bounds raises a failure, so the caller
 * gets no partial text.
 */
#include "comicinfo/xml_serialize.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "comicinfo/xml_chars.h"
#include "comicinfo/xml_limits.h"
#include "util/failure.h"

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Namespaces that keep a customary prefix; any other gets "ns{n}".
const std::map<std::string_view, std::string_view> kKnownPrefixes = {
    {"http://www.w3.org/2001/XMLSchema-instance", "xsi"},
    {"http://www.w3.org/2001/XMLSchema", "xs"},
    {"http://www.w3.org/1999/xhtml", "html"},
    {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},
    {"http://schemas.xmlsoap.org/wsdl/", "wsdl"},
    {"http://purl.org/dc/elements/1.1/", "dc"},
};

// Splits "{uri}local"; a plain name has no namespace.
std::optional<std::pair<std::string_view, std::string_view>> SplitName(std::string_view name) {
  if (name.empty() || name.front() != '{') return std::nullopt;
  // The last brace is the separator, since a local name cannot hold one but a URI might. In
  // "{urn:a}b" it is at 6, which gives "urn:a" and "b". Both are views into the argument and last
  // no longer than it does.
  const auto close = name.rfind('}');
  if (close == std::string_view::npos) return std::nullopt;
  return std::make_pair(name.substr(1, close - 1), name.substr(close + 1));
}

// Visits every element in document order without recursion.
template <typename Visit>
void ForEachElement(const XmlElement& root, Visit visit) {
  std::vector<const XmlElement*> pending{&root};
  while (!pending.empty()) {
    const XmlElement* element = pending.back();
    pending.pop_back();
    visit(*element);
    // Children go on the stack last first, so that the first is visited next.
    const std::vector<XmlElement>& children = element->children;
    for (std::size_t i = children.size(); i-- > 0;) pending.push_back(&children[i]);
  }
}

// Prefixes by namespace URI, given in order of first use: an element's own
// name before its attributes. The XML namespace is neither declared nor counted.
class NamespacePrefixes {
 public:
  explicit NamespacePrefixes(const XmlElement& root) {
    ForEachElement(root, [this](const XmlElement& element) {
      ++elements_;
      Add(element.name);
      for (const auto& [name, value] : element.attributes) Add(name);
    });
  }

  std::size_t elements() const { return elements_; }

  std::string Qualify(const std::string& name) const {
    const auto parts = SplitName(name);
    if (!parts) return name;
    if (parts->first == kXmlNamespace) return "xml:" + std::string(parts->second);
    // Throws std::out_of_range for a namespace that the constructor did not meet, so only names
    // from the tree given there may be passed.
    return prefixes_.at(std::string(parts->first)) + ':' + std::string(parts->second);
  }

  // ` xmlns:prefix="uri"` for every namespace used, sorted by prefix.
  std::vector<std::pair<std::string, std::string>> DeclarationsByPrefix() const {
    std::vector<std::pair<std::string, std::string>> declarations;
    for (const auto& [uri, prefix] : prefixes_) declarations.emplace_back(prefix, uri);
    // The map is ordered by URI, hence the sort. Prefixes compare as strings, so "ns10" comes
    // before "ns2".
    std::sort(declarations.begin(), declarations.end());
    return declarations;
  }

 private:
  void Add(const std::string& name) {
    const auto parts = SplitName(name);
    if (!parts || parts->first == kXmlNamespace) return;
    const std::string uri(parts->first);
    if (prefixes_.count(uri)) return;
    const auto known = kKnownPrefixes.find(parts->first);
    // The right side is evaluated before the new entry exists, so the number is the count of
    // namespaces already held, known ones included: after "xsi" alone, the next unknown one
    // becomes "ns1". The count grows with each entry, so no number is used twice.
    prefixes_[uri] =
        known != kKnownPrefixes.end() ? std::string(known->second) : "ns" + std::to_string(prefixes_.size());
  }

  std::map<std::string, std::string> prefixes_;
  std::size_t elements_ = 0;
};

std::size_t EscapedAttributeSize(std::string_view value) {
  std::size_t size = 0;
  for (const char c : value) {
    switch (c) {
      case '&':
      case '"': size += 5; break;
      case '<':
      case '>': size += 4; break;
      case '\r':
      case '\n':
      case '\t': size += 5; break;
      default: size += 1;
    }
  }
  return size;
}

[[noreturn]] void FailTooLarge(const std::string& what) {
  RaiseFailure(FailureKind::kDocumentTooLarge, "", "the document would " + what + ", so it could not be read back");
}

// Makes room for `size` more bytes of output, or stops the writing before the
// document passes the size that is read back whole.
void Reserve(std::string& out, std::size_t size) {
  // Only compares sizes and sets no memory aside. The inner minimum keeps the unsigned subtraction
  // from wrapping: once the output is at the bound, the room left is 0 and any nonzero size fails.
  if (size > kMaxXmlDocumentBytes - std::min(out.size(), kMaxXmlDocumentBytes)) {
    FailTooLarge("take more than " + std::to_string(kMaxXmlDocumentBytes) + " bytes");
  }
}

// The whole escaped size is checked before the first byte goes out. ">" is escaped too, because
// "]]>" may not appear in XML text.
void AppendEscapedText(std::string& out, std::string_view text) {
  Reserve(out, EscapedTextSize(text));
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

// Line breaks and tabs are written as character references because a parser turns literal ones in
// an attribute value into spaces. An apostrophe can stay, since values are written between double
// quotes.
void AppendEscapedAttribute(std::string& out, std::string_view value) {
  Reserve(out, EscapedAttributeSize(value));
  for (const char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      case '\n': out += "&#10;"; break;
      case '\t': out += "&#09;"; break;
      default: out += c;
    }
  }
}

class Writer {
 public:
  explicit Writer(const XmlElement& root) : prefixes_(root) {}

  void Write(const XmlElement& root, std::string& out) {
    // Exactly the maximum is still accepted, as in the parser. The count is known from
    // construction, so an oversized tree is refused before anything is written.
    if (prefixes_.elements() > kMaxXmlElements) {
      FailTooLarge("hold " + std::to_string(prefixes_.elements()) + " elements, more than " +
                   std::to_string(kMaxXmlElements));
    }
    out = "<?xml version='1.0' encoding='utf-8'?>\n";
    struct Frame {
      const XmlElement* element;
      std::size_t next_child;
    };
    std::vector<Frame> open;
    Open(root, true, out);
    // An element without content was written whole by Open and needs no end tag, so it gets no
    // frame.
    if (HasContent(root)) open.push_back({&root, 0});
    while (!open.empty()) {
      // This reference dies when the stack grows or shrinks, so the child index is advanced before
      // a push and the element pointer is copied before the pop.
      Frame& frame = open.back();
      if (frame.next_child == frame.element->children.size()) {
        AppendMarkup(out, "</" + prefixes_.Qualify(frame.element->name) + '>');
        const XmlElement* closed = frame.element;
        open.pop_back();
        // A tail belongs after the end tag, inside the parent. The root has no parent, so its tail
        // is dropped.
        if (!open.empty()) AppendText(*closed, closed->tail, "the text after", out);
        continue;
      }
      const XmlElement& child = frame.element->children[frame.next_child++];
      Open(child, false, out);
      if (HasContent(child)) {
        open.push_back({&child, 0});
      } else {
        AppendText(child, child.tail, "the text after", out);
      }
    }
  }

 private:
  static void AppendMarkup(std::string& out, const std::string& markup) {
    Reserve(out, markup.size());
    out += markup;
  }

  static bool HasContent(const XmlElement& element) { return !element.text.empty() || !element.children.empty(); }

  // Writes the start tag and the element's own text, or the whole element in
  // its empty form "<name />" when it has neither text nor children.
  void Open(const XmlElement& element, bool is_root, std::string& out) {
    AppendMarkup(out, '<' + prefixes_.Qualify(element.name));
    if (is_root) {
      // Declaring everything on the root puts each prefix in scope for all descendants, whichever
      // element first used it.
      for (const auto& [prefix, uri] : prefixes_.DeclarationsByPrefix()) {
        CheckValue(element, "a namespace of", uri);
        AppendMarkup(out, " xmlns:" + prefix + "=\"");
        AppendEscapedAttribute(out, uri);
        AppendMarkup(out, "\"");
      }
    }
    for (const auto& [attribute, value] : element.attributes) {
      CheckValue(element, "attribute " + prefixes_.Qualify(attribute) + " of", value);
      AppendMarkup(out, ' ' + prefixes_.Qualify(attribute) + "=\"");
      AppendEscapedAttribute(out, value);
      AppendMarkup(out, "\"");
    }
    if (!HasContent(element)) {
      AppendMarkup(out, " />");
      return;
    }
    AppendMarkup(out, ">");
    AppendText(element, element.text, "the text of", out);
  }

  void AppendText(const XmlElement& element, std::string_view text, std::string_view where, std::string& out) {
    CheckValue(element, where, text);
    AppendEscapedText(out, text);
  }

  void CheckValue(const XmlElement& element, std::string_view where, std::string_view value) const {
    const auto forbidden = FindForbiddenXmlCharacter(value);
    if (!forbidden) return;
    RaiseFailure(FailureKind::kDocumentInvalid, "",
                 std::string(where) + " <" + prefixes_.Qualify(element.name) + "> holds " + *forbidden);
  }

  NamespacePrefixes prefixes_;
};

}  // namespace

// Must agree with the replacements in AppendEscapedText: "a<b&c" counts 1+4+1+5+1 = 12 bytes, the
// length of "a&lt;b&amp;c".
std::size_t EscapedTextSize(std::string_view text) {
  std::size_t size = 0;
  for (const char c : text) size += c == '&' ? 5 : (c == '<' || c == '>') ? 4 : 1;
  return size;
}

std::string SerializeXmlDocument(const XmlElement& root) {
  std::string out;
  // Both calls must get the same tree, since Write relies on the prefixes and the count taken from
  // it.
  Writer(root).Write(root, out);
  return out;
}
