#include "comicinfo/xml_parse.h"

// The library is built with DTD support, which its entity handling needs;
// its header shows the DTD-only functions (the expansion limits) only when
// this is defined.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <vector>

#include "comicinfo/xml_charset.h"
#include "comicinfo/xml_limits.h"

namespace {

// Expat joins a namespace URI and a local name with this character. A local
// name never contains it, so the last one found is the separator.
constexpr char kNamespaceSeparator = '}';

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

// Expansion of entities is bounded in total: once the parser has processed
// this many bytes, direct input and expanded replacement texts together, the
// expanded part may be at most kMaxAmplification times the direct one. A
// document (at most 16 MiB read) thus costs at most about 64 MiB of work
// however its entities nest, while its expanded text stays bounded by
// kMaxXmlTextBytes.
constexpr unsigned long long kAmplificationThreshold = 64ull << 20;
constexpr float kMaxAmplification = 4.0f;

// A general entity declared in the document type declaration.
struct DeclaredEntity {
  std::optional<std::string> replacement;  // nothing for an external entity
  bool checked = false;                    // its replacement names only declared entities
  enum class Nesting { kUnknown, kMeasuring, kMeasured } nesting = Nesting::kUnknown;
  std::size_t depth = 0;  // levels of expansion it takes, itself included, once measured
};

struct TreeBuilder {
  XML_Parser parser = nullptr;
  XmlElement root;
  std::vector<XmlElement*> open;                     // root first; each is the last child of the one before
  std::optional<std::string> abort_reason;           // set by a handler that stopped the parse
  std::string encoding_refusal;                      // set by the encoding handler
  bool encoding_declared = false;                    // the XML declaration names an encoding
  bool transcoded = false;                           // read in an encoding other than UTF-8
  std::set<std::string, std::less<>> names_checked;  // names found to stay names in UTF-8
  bool has_doctype = false;                          // only then can an entity be undeclared yet accepted
  std::map<std::string, DeclaredEntity, std::less<>> entities;
  std::string start_tag;  // the current start tag as written, in UTF-8, while it is checked
  std::size_t elements = 0;
  std::size_t attributes = 0;
  std::size_t text_bytes = 0;  // see kMaxXmlTextBytes
  bool stopped = false;        // a handler stopped the parse; later calls do nothing
  std::exception_ptr failure;  // thrown inside a handler, thrown again once the parser returned
};

std::string ClarkName(const XML_Char* expat_name) {
  std::string name(expat_name);
  const auto separator = name.rfind(kNamespaceSeparator);
  if (separator == std::string::npos) return name;
  return '{' + name;  // "uri}local" becomes "{uri}local"
}

std::string Position(XML_Parser parser) {
  return "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
         std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
}

void StopWith(TreeBuilder& builder, std::string reason) {
  builder.abort_reason = std::move(reason);
  builder.stopped = true;
  XML_StopParser(builder.parser, XML_FALSE);
}

void StopWithUndefinedEntity(TreeBuilder& builder, std::string_view name) {
  StopWith(builder, "undefined entity &" + std::string(name) + ";: " + Position(builder.parser));
}

// Runs a handler's work. An exception, an allocation failure above all, must
// not unwind through the parser's C frames: it is kept, the parser stopped,
// and ParseXmlDocument throws it again once the parser has returned. The
// parser may still call a handler or two after being stopped; those do nothing.
template <typename Work>
void Guarded(void* data, Work work) {
  auto& builder = *static_cast<TreeBuilder*>(data);
  if (builder.stopped) return;
  try {
    work(builder);
  } catch (...) {
    builder.failure = std::current_exception();
    builder.stopped = true;
    XML_StopParser(builder.parser, XML_FALSE);
  }
}

// Counts text that the tree is about to hold; false, with the parse
// stopped, when the document's text would pass its bound.
bool AddText(TreeBuilder& builder, std::size_t length) {
  if (length > kMaxXmlTextBytes - builder.text_bytes) {
    StopWith(builder, "the document holds more than " + std::to_string(kMaxXmlTextBytes) +
                          " bytes of text after entity expansion: " + Position(builder.parser));
    return false;
  }
  builder.text_bytes += length;
  return true;
}

// Counts an element and its attributes before the tree takes them.
bool AddElement(TreeBuilder& builder, const XML_Char* name, const XML_Char** attributes) {
  if (++builder.elements > kMaxXmlElements) {
    StopWith(builder, "the document holds more than " + std::to_string(kMaxXmlElements) +
                          " elements: " + Position(builder.parser));
    return false;
  }
  std::size_t length = std::char_traits<XML_Char>::length(name);
  std::size_t count = 0;
  for (const XML_Char** part = attributes; *part != nullptr; ++part, ++count) {
    length += std::char_traits<XML_Char>::length(*part);
  }
  builder.attributes += count / 2;
  if (builder.attributes > kMaxXmlAttributes) {
    StopWith(builder, "the document holds more than " + std::to_string(kMaxXmlAttributes) +
                          " attributes: " + Position(builder.parser));
    return false;
  }
  return AddText(builder, length);
}

bool IsPredefinedEntity(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kNames = {"amp", "lt", "gt", "quot", "apos"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// The names of the general entities that `text` refers to, in order:
// "&name;" without character references and the predefined entities.
std::vector<std::string_view> EntityReferences(std::string_view text) {
  std::vector<std::string_view> names;
  for (auto amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', amp + 1)) {
    const auto semicolon = text.find(';', amp);
    if (semicolon == std::string_view::npos) break;
    const std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
    if (name.empty() || name.front() == '#' || IsPredefinedEntity(name)) continue;
    names.push_back(name);
  }
  return names;
}

// The first entity referred to in `text` (a start tag, or through it a
// replacement text) that no declaration read by the parser defines.
std::optional<std::string> FindUndeclaredEntity(TreeBuilder& builder, std::string_view text) {
  std::vector<std::string_view> pending{text};
  while (!pending.empty()) {
    const std::string_view current = pending.back();
    pending.pop_back();
    for (const std::string_view name : EntityReferences(current)) {
      const auto found = builder.entities.find(name);
      if (found == builder.entities.end()) return std::string(name);
      if (found->second.checked) continue;
      found->second.checked = true;
      if (found->second.replacement) pending.push_back(*found->second.replacement);
    }
  }
  return std::nullopt;
}

// The declared entities that an entity's replacement text refers to.
std::vector<DeclaredEntity*> DeclaredReferences(TreeBuilder& builder, const DeclaredEntity& entity) {
  std::vector<DeclaredEntity*> references;
  if (!entity.replacement) return references;
  for (const std::string_view name : EntityReferences(*entity.replacement)) {
    const auto found = builder.entities.find(name);
    if (found != builder.entities.end()) references.push_back(&found->second);
  }
  return references;
}

// Measures how deep the expansion of each declared entity nests, without
// recursion of its own. The parser expands nested references recursively,
// so a chain of a few ten thousand entities would exhaust its stack; a chain
// that returns to an entity already being expanded is a recursive reference.
std::optional<std::string> FindEntityNestingFault(TreeBuilder& builder) {
  using Nesting = DeclaredEntity::Nesting;
  struct Frame {
    const std::string* name;
    DeclaredEntity* entity;
    std::vector<DeclaredEntity*> references;
    std::size_t next = 0;
  };
  std::map<const DeclaredEntity*, const std::string*> names;
  for (auto& [name, entity] : builder.entities) names[&entity] = &name;
  for (auto& [name, entity] : builder.entities) {
    if (entity.nesting != Nesting::kUnknown) continue;
    entity.nesting = Nesting::kMeasuring;
    std::vector<Frame> open;
    open.push_back({&name, &entity, DeclaredReferences(builder, entity)});
    while (!open.empty()) {
      Frame& frame = open.back();
      if (frame.next < frame.references.size()) {
        DeclaredEntity* next = frame.references[frame.next++];
        if (next->nesting == Nesting::kMeasuring) return "recursive reference to entity &" + *names[next] + ";";
        if (next->nesting == Nesting::kUnknown) {
          next->nesting = Nesting::kMeasuring;
          open.push_back({names[next], next, DeclaredReferences(builder, *next)});
        }
        continue;
      }
      std::size_t depth = 0;
      for (const DeclaredEntity* reference : frame.references) depth = std::max(depth, reference->depth);
      frame.entity->depth = depth + 1;
      frame.entity->nesting = Nesting::kMeasured;
      if (frame.entity->depth > kMaxXmlEntityNesting) {
        return "entity &" + *frame.name + "; nests references deeper than " + std::to_string(kMaxXmlEntityNesting) +
               " levels";
      }
      open.pop_back();
    }
  }
  return std::nullopt;
}

void XMLCALL OnCaptureStartTag(void* data, const XML_Char* text, int length) {
  Guarded(data, [&](TreeBuilder& builder) { builder.start_tag.append(text, static_cast<std::size_t>(length)); });
}

// Beside an external subset the parser accepts an undeclared entity in an
// attribute value and silently leaves it out; the start tag as written
// (converted to UTF-8 by the parser) shows every reference it holds.
void CheckAttributeEntities(TreeBuilder& builder) {
  builder.start_tag.clear();
  XML_SetDefaultHandlerExpand(builder.parser, OnCaptureStartTag);
  XML_DefaultCurrent(builder.parser);
  XML_SetDefaultHandlerExpand(builder.parser, nullptr);
  if (const auto undefined = FindUndeclaredEntity(builder, builder.start_tag)) {
    StopWithUndefinedEntity(builder, *undefined);
  }
}

// Whether `name` is an XML name as the parser reads names in UTF-8.
bool IsNameInUtf8(std::string_view name) {
  const Parser probe(XML_ParserCreate("UTF-8"));
  if (!probe) throw std::bad_alloc();
  const std::string element = '<' + std::string(name) + "/>";
  return XML_Parse(probe.get(), element.data(), static_cast<int>(element.size()), XML_TRUE) == XML_STATUS_OK;
}

// The parser reads the names of a document in Latin-1 or UTF-16 by tables of
// their own, which take a few characters (U+00AA, U+00B5, U+00BA, ...) that
// its UTF-8 tables refuse. The tree is written back in UTF-8: a name that
// would not parse there is refused now, so that no document is written that
// no longer reads. False, with the parse stopped, for such a name.
bool NamesStayNamesInUtf8(TreeBuilder& builder, const XML_Char* name, const XML_Char** attributes) {
  const auto check = [&builder](std::string_view expat_name) {
    const std::string_view local = expat_name.substr(expat_name.rfind(kNamespaceSeparator) + 1);
    if (builder.names_checked.contains(local)) return true;
    if (!IsNameInUtf8(local)) {
      StopWith(builder, "the name '" + std::string(local) +
                            "' is no XML name once written in UTF-8: " + Position(builder.parser));
      return false;
    }
    builder.names_checked.emplace(local);
    return true;
  };
  if (!check(name)) return false;
  for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
    if (!check(pair[0])) return false;
  }
  return true;
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  Guarded(data, [&](TreeBuilder& builder) {
    if (!AddElement(builder, name, attributes)) return;
    if (builder.transcoded && !NamesStayNamesInUtf8(builder, name, attributes)) return;
    XmlElement* element = nullptr;
    if (builder.open.empty()) {
      builder.root.name = ClarkName(name);
      element = &builder.root;
    } else {
      element = &AppendChild(*builder.open.back(), ClarkName(name));
    }
    std::size_t count = 0;
    while (attributes[2 * count] != nullptr) ++count;
    element->attributes.reserve(count);
    for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
      element->attributes.emplace_back(ClarkName(pair[0]), pair[1]);
    }
    builder.open.push_back(element);
    if (builder.has_doctype && attributes[0] != nullptr) CheckAttributeEntities(builder);
  });
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
  Guarded(data, [](TreeBuilder& builder) { builder.open.pop_back(); });
}

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  Guarded(data, [&](TreeBuilder& builder) {
    if (builder.open.empty()) return;
    if (!AddText(builder, static_cast<std::size_t>(length))) return;
    XmlElement& current = *builder.open.back();
    std::string& target = current.children.empty() ? current.text : current.children.back().tail;
    target.append(text, static_cast<std::size_t>(length));
  });
}

// A general entity that is declared nowhere the parser can see (an external
// subset is never read) would otherwise vanish from the text.
void XMLCALL OnSkippedEntity(void* data, const XML_Char* name, int is_parameter_entity) {
  if (is_parameter_entity) return;
  Guarded(data, [&](TreeBuilder& builder) { StopWithUndefinedEntity(builder, name); });
}

void XMLCALL OnStartDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<TreeBuilder*>(data)->has_doctype = true;
}

// Every entity that the content can refer to is declared by now, and none
// has been expanded yet.
void XMLCALL OnEndDoctype(void* data) {
  Guarded(data, [](TreeBuilder& builder) {
    if (auto fault = FindEntityNestingFault(builder)) StopWith(builder, *fault + ": " + Position(builder.parser));
  });
}

// Records the general entities whose declarations the parser takes into
// account; a declaration it skips leaves its entity undeclared.
void XMLCALL OnEntityDecl(void* data, const XML_Char* name, int is_parameter_entity, const XML_Char* value,
                          int value_length, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  if (is_parameter_entity) return;
  Guarded(data, [&](TreeBuilder& builder) {
    DeclaredEntity entity;
    if (value) entity.replacement.emplace(value, static_cast<std::size_t>(value_length));
    // The first declaration of a name is the binding one.
    builder.entities.emplace(name, std::move(entity));
  });
}

// External entities are never fetched: reading files or the network on
// behalf of a stored document is not this parser's business.
int XMLCALL OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  return XML_STATUS_ERROR;
}

int XMLCALL OnUnknownEncoding(void* data, const XML_Char* name, XML_Encoding* info) {
  int status = XML_STATUS_ERROR;
  Guarded(data, [&](TreeBuilder& builder) {
    std::string refusal;
    const auto table = LoadSingleByteCharset(name, refusal);
    if (!table) {
      builder.encoding_refusal = refusal;
      return;
    }
    for (std::size_t byte = 0; byte < table->size(); ++byte) info->map[byte] = (*table)[byte];
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    builder.encoding_refusal = "encoding '" + std::string(name) + "' cannot be read as XML";
    status = XML_STATUS_OK;
  });
  return status;
}

bool IsUtf8Name(std::string_view encoding) {
  const auto same = [](std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
  };
  return same(encoding, "utf-8") || same(encoding, "us-ascii");
}

void XMLCALL OnXmlDecl(void* data, const XML_Char*, const XML_Char* encoding, int) {
  if (encoding == nullptr) return;
  auto& builder = *static_cast<TreeBuilder*>(data);
  builder.encoding_declared = true;
  if (!IsUtf8Name(encoding)) builder.transcoded = true;
}

// The parser guesses UTF-16 from a "<" next to a zero byte at the start. A
// document is UTF-16 only with a byte-order mark or a declaration; without
// either it is read as UTF-8, where the first zero byte is not allowed.
std::optional<std::string> UnmarkedUtf16Error(std::string_view bytes, const TreeBuilder& builder) {
  const bool guessed =
      bytes.size() >= 2 && ((bytes[0] == '<' && bytes[1] == '\0') || (bytes[0] == '\0' && bytes[1] == '<'));
  if (!guessed || builder.encoding_declared) return std::nullopt;
  const std::size_t zero = bytes.find('\0');
  return "invalid character U+0000 in a document read as UTF-8 (no byte-order mark, no encoding declared): "
         "line 1, column " +
         std::to_string(zero + 1);
}

// The salt of the parser's hash tables, which keeps a document made to
// collide in them from slowing the parse. Unpredictable once per run is as
// good as once per document, and saves a system call per archive.
unsigned long RunHashSalt() {
  static const unsigned long salt = [] {
    std::random_device device;
    return (static_cast<unsigned long>(device()) << 32) ^ device();
  }();
  return salt;
}

Parser MakeParser(TreeBuilder& builder) {
  Parser parser(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
  if (!parser) return parser;
  XML_SetHashSalt(parser.get(), RunHashSalt());
  builder.parser = parser.get();
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetSkippedEntityHandler(parser.get(), OnSkippedEntity);
  XML_SetXmlDeclHandler(parser.get(), OnXmlDecl);
  XML_SetDoctypeDeclHandler(parser.get(), OnStartDoctype, OnEndDoctype);
  XML_SetEntityDeclHandler(parser.get(), OnEntityDecl);
  XML_SetExternalEntityRefHandler(parser.get(), OnExternalEntity);
  XML_SetUnknownEncodingHandler(parser.get(), OnUnknownEncoding, &builder);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), kAmplificationThreshold);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), kMaxAmplification);
  return parser;
}

// Feeds the bytes in pieces, since expat takes a length of type int.
XML_Status Feed(XML_Parser parser, std::string_view bytes) {
  constexpr std::size_t kPiece = 1 << 24;
  do {
    const std::size_t length = std::min(bytes.size(), kPiece);
    const bool last = length == bytes.size();
    if (XML_Parse(parser, bytes.data(), static_cast<int>(length), last) != XML_STATUS_OK) {
      return XML_STATUS_ERROR;
    }
    bytes.remove_prefix(length);
  } while (!bytes.empty());
  return XML_STATUS_OK;
}

// The parser reads a whole start tag, with every attribute, before a handler
// can count them, and its cost grows faster than the number of distinct
// attribute names: one tag of a million attributes takes it seconds. So the
// bytes are looked over first for a start tag (or one that an entity
// declaration holds) with more "=" outside quoted values than the bound
// allows. The look is made on the bytes as written; in UTF-16 it can only
// count more, never let such a tag through unseen.
std::optional<std::string> FindCrowdedStartTag(std::string_view bytes) {
  std::size_t equals = 0;
  std::size_t tag_start = 0;
  char quote = 0;
  bool in_tag = false;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (c == '<') {
      // An attribute value never holds "<": a new tag begins here in any case.
      in_tag = true;
      tag_start = at;
      equals = 0;
      quote = 0;
    } else if (!in_tag) {
      continue;
    } else if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      in_tag = false;
    } else if (c == '=' && ++equals > kMaxXmlAttributes) {
      const auto line = std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(tag_start), '\n') + 1;
      return "a start tag holds more than " + std::to_string(kMaxXmlAttributes) + " attributes: line " +
             std::to_string(line);
    }
  }
  return std::nullopt;
}

XmlParseResult ParseFailure(XmlParseStatus status, std::string error) {
  XmlParseResult result;
  result.status = status;
  result.error = std::move(error);
  return result;
}

}  // namespace

XmlParseResult ParseXmlDocument(std::string_view bytes) {
  if (auto crowded = FindCrowdedStartTag(bytes)) return ParseFailure(XmlParseStatus::kNotWellFormed, *crowded);
  TreeBuilder builder;
  // A byte-order mark of UTF-16; one of UTF-8 leaves the document in UTF-8.
  builder.transcoded = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  Parser parser = MakeParser(builder);
  if (!parser) throw std::bad_alloc();
  const bool parsed = Feed(parser.get(), bytes) == XML_STATUS_OK;
  if (builder.failure) std::rethrow_exception(builder.failure);
  if (!parsed && XML_GetErrorCode(parser.get()) == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
  if (auto error = UnmarkedUtf16Error(bytes, builder)) return ParseFailure(XmlParseStatus::kNotWellFormed, *error);
  if (!parsed) {
    const XML_Error code = XML_GetErrorCode(parser.get());
    if (code == XML_ERROR_UNKNOWN_ENCODING) {
      return ParseFailure(XmlParseStatus::kEncodingRefused,
                          builder.encoding_refusal.empty() ? "unknown encoding" : builder.encoding_refusal);
    }
    if (code == XML_ERROR_ABORTED && builder.abort_reason) {
      return ParseFailure(XmlParseStatus::kNotWellFormed, *builder.abort_reason);
    }
    return ParseFailure(XmlParseStatus::kNotWellFormed,
                        std::string(XML_ErrorString(code)) + ": " + Position(parser.get()));
  }
  XmlParseResult result;
  result.root = std::move(builder.root);
  return result;
}
