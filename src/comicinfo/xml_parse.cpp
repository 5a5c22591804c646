#include "comicinfo/xml_parse.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <optional>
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

struct TreeBuilder {
  XML_Parser parser = nullptr;
  XmlElement root;
  std::vector<XmlElement*> open;  // root first; each is the last child of the one before
  std::optional<std::string> abort_reason;  // set by a handler that stopped the parse
  std::string encoding_refusal;             // set by the encoding handler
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
  auto& builder = *static_cast<TreeBuilder*>(data);
  builder.abort_reason = "undefined entity &" + std::string(name) + ";: " + Position(builder.parser);
  XML_StopParser(builder.parser, XML_FALSE);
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

Parser MakeParser(TreeBuilder& builder) {
  Parser parser(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
  if (!parser) return parser;
  builder.parser = parser.get();
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetSkippedEntityHandler(parser.get(), OnSkippedEntity);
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
  if (Feed(parser.get(), bytes) != XML_STATUS_OK) {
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
