#include "comicinfo/xml_parse.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "comicinfo/xml_charset.h"

namespace {

// Expat joins a namespace URI and a local name with this character. A local
// name never contains it, so the last one found is the separator.
constexpr char kNamespaceSeparator = '}';

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

// A general entity declared in the document type declaration.
struct DeclaredEntity {
  std::optional<std::string> replacement;  // nothing for an external entity
  bool checked = false;                    // its replacement names only declared entities
};

struct TreeBuilder {
  XML_Parser parser = nullptr;
  XmlElement root;
  std::vector<XmlElement*> open;  // root first; each is the last child of the one before
  std::optional<std::string> abort_reason;  // set by a handler that stopped the parse
  std::string encoding_refusal;             // set by the encoding handler
  bool encoding_declared = false;           // the XML declaration names an encoding
  bool has_doctype = false;                 // only then can an entity be undeclared yet accepted
  std::map<std::string, DeclaredEntity, std::less<>> entities;
  std::string start_tag;  // the current start tag as written, in UTF-8, while it is checked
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

void StopWithUndefinedEntity(TreeBuilder& builder, std::string_view name) {
  builder.abort_reason = "undefined entity &" + std::string(name) + ";: " + Position(builder.parser);
  XML_StopParser(builder.parser, XML_FALSE);
}

bool IsPredefinedEntity(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kNames = {"amp", "lt", "gt", "quot", "apos"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// The first entity referred to in `text` (a start tag, or through it a
// replacement text) that no declaration read by the parser defines.
std::optional<std::string> FindUndeclaredEntity(TreeBuilder& builder, std::string_view text) {
  std::vector<std::string_view> pending{text};
  while (!pending.empty()) {
    const std::string_view current = pending.back();
    pending.pop_back();
    for (auto amp = current.find('&'); amp != std::string_view::npos; amp = current.find('&', amp + 1)) {
      const auto semicolon = current.find(';', amp);
      if (semicolon == std::string_view::npos) break;
      const std::string_view name = current.substr(amp + 1, semicolon - amp - 1);
      if (name.empty() || name.front() == '#' || IsPredefinedEntity(name)) continue;
      const auto found = builder.entities.find(name);
      if (found == builder.entities.end()) return std::string(name);
      if (found->second.checked) continue;
      found->second.checked = true;
      if (found->second.replacement) pending.push_back(*found->second.replacement);
    }
  }
  return std::nullopt;
}

void XMLCALL OnCaptureStartTag(void* data, const XML_Char* text, int length) {
  static_cast<TreeBuilder*>(data)->start_tag.append(text, static_cast<std::size_t>(length));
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

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& builder = *static_cast<TreeBuilder*>(data);
  XmlElement* element = nullptr;
  if (builder.open.empty()) {
    builder.root.name = ClarkName(name);
    element = &builder.root;
  } else {
    element = &AppendChild(*builder.open.back(), ClarkName(name));
  }
  for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
    element->attributes.emplace_back(ClarkName(pair[0]), pair[1]);
  }
  builder.open.push_back(element);
  if (builder.has_doctype && attributes[0] != nullptr) CheckAttributeEntities(builder);
}

void XMLCALL OnEnd(void* data, const XML_Char*) { static_cast<TreeBuilder*>(data)->open.pop_back(); }

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  auto& builder = *static_cast<TreeBuilder*>(data);
  if (builder.open.empty()) return;
  XmlElement& current = *builder.open.back();
  std::string& target = current.children.empty() ? current.text : current.children.back().tail;
  target.append(text, static_cast<std::size_t>(length));
}

// A general entity that is declared nowhere the parser can see (an external
// subset is never read) would otherwise vanish from the text.
void XMLCALL OnSkippedEntity(void* data, const XML_Char* name, int is_parameter_entity) {
  if (is_parameter_entity) return;
  StopWithUndefinedEntity(*static_cast<TreeBuilder*>(data), name);
}

void XMLCALL OnStartDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<TreeBuilder*>(data)->has_doctype = true;
}

// Records the general entities whose declarations the parser takes into
// account; a declaration it skips leaves its entity undeclared.
void XMLCALL OnEntityDecl(void* data, const XML_Char* name, int is_parameter_entity, const XML_Char* value,
                          int value_length, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  if (is_parameter_entity) return;
  DeclaredEntity entity;
  if (value) entity.replacement.emplace(value, static_cast<std::size_t>(value_length));
  // The first declaration of a name is the binding one.
  static_cast<TreeBuilder*>(data)->entities.emplace(name, std::move(entity));
}

// External entities are never fetched: reading files or the network on
// behalf of a stored document is not this parser's business.
int XMLCALL OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                             const XML_Char*) {
  return XML_STATUS_ERROR;
}

int XMLCALL OnUnknownEncoding(void* data, const XML_Char* name, XML_Encoding* info) {
  auto& builder = *static_cast<TreeBuilder*>(data);
  std::string refusal;
  const auto table = LoadSingleByteCharset(name, refusal);
  if (!table) {
    builder.encoding_refusal = refusal;
    return XML_STATUS_ERROR;
  }
  for (int byte = 0; byte < 256; ++byte) info->map[byte] = (*table)[byte];
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  builder.encoding_refusal = "encoding '" + std::string(name) + "' cannot be read as XML";
  return XML_STATUS_OK;
}

void XMLCALL OnXmlDecl(void* data, const XML_Char*, const XML_Char* encoding, int) {
  if (encoding != nullptr) static_cast<TreeBuilder*>(data)->encoding_declared = true;
}

// The parser guesses UTF-16 from a "<" next to a zero byte at the start. A
// document is UTF-16 only with a byte-order mark or a declaration; without
// either it is read as UTF-8, where the first zero byte is not allowed.
std::optional<std::string> UnmarkedUtf16Error(std::string_view bytes, const TreeBuilder& builder) {
  const bool guessed = bytes.size() >= 2 && ((bytes[0] == '<' && bytes[1] == '\0') ||
                                             (bytes[0] == '\0' && bytes[1] == '<'));
  if (!guessed || builder.encoding_declared) return std::nullopt;
  const std::size_t zero = bytes.find('\0');
  return "invalid character U+0000 in a document read as UTF-8 (no byte-order mark, no encoding declared): "
         "line 1, column " + std::to_string(zero + 1);
}

Parser MakeParser(TreeBuilder& builder) {
  Parser parser(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
  if (!parser) return parser;
  builder.parser = parser.get();
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetSkippedEntityHandler(parser.get(), OnSkippedEntity);
  XML_SetXmlDeclHandler(parser.get(), OnXmlDecl);
  XML_SetStartDoctypeDeclHandler(parser.get(), OnStartDoctype);
  XML_SetEntityDeclHandler(parser.get(), OnEntityDecl);
  XML_SetExternalEntityRefHandler(parser.get(), OnExternalEntity);
  XML_SetUnknownEncodingHandler(parser.get(), OnUnknownEncoding, &builder);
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

XmlParseResult Failure(XmlParseStatus status, std::string error) {
  XmlParseResult result;
  result.status = status;
  result.error = std::move(error);
  return result;
}

}  // namespace

XmlParseResult ParseXmlDocument(std::string_view bytes) {
  TreeBuilder builder;
  Parser parser = MakeParser(builder);
  if (!parser) return Failure(XmlParseStatus::kNotWellFormed, "out of memory creating the XML parser");
  const bool parsed = Feed(parser.get(), bytes) == XML_STATUS_OK;
  if (auto error = UnmarkedUtf16Error(bytes, builder)) return Failure(XmlParseStatus::kNotWellFormed, *error);
  if (!parsed) {
    const XML_Error code = XML_GetErrorCode(parser.get());
    if (code == XML_ERROR_UNKNOWN_ENCODING) {
      return Failure(XmlParseStatus::kEncodingRefused, builder.encoding_refusal.empty()
                                                           ? "unknown encoding"
                                                           : builder.encoding_refusal);
    }
    if (code == XML_ERROR_ABORTED && builder.abort_reason) {
      return Failure(XmlParseStatus::kNotWellFormed, *builder.abort_reason);
    }
    return Failure(XmlParseStatus::kNotWellFormed,
                   std::string(XML_ErrorString(code)) + ": " + Position(parser.get()));
  }
  XmlParseResult result;
  result.root = std::move(builder.root);
  return result;
}
