#pragma once

#include <string>
#include <string_view>

#include "comicinfo/xml_element.h"
#include "util/failure.h"

enum class XmlParseStatus {
  kOk,
  kNotWellFormed,    // the parser's well-formedness error
  kEncodingRefused,  // a declared encoding that is multi-byte or unknown
};

struct XmlParseResult {
  XmlParseStatus status = XmlParseStatus::kOk;
  XmlElement root;    // the document when status is kOk
  std::string error;  // otherwise the first error, with its line and column when it has one
};

// Parses a stored document into its element tree. Comments, processing
// instructions, the document type declaration and anything outside the root
// are dropped; internal entities are expanded; namespaced names become
// "{uri}local". Reads UTF-8 (with or without a byte-order mark), UTF-16, and
// declared single-byte character sets. A document that passes the bounds of
// comicinfo/xml_limits.h (elements, attributes, text, entity nesting) is not
// well-formed for this parser. Throws std::bad_alloc when memory runs out.
XmlParseResult ParseXmlDocument(std::string_view bytes);

// The failure that a result other than kOk stands for: kDocumentInvalid for
// a document that is not well-formed, kEncodingRefused for a refused
// encoding, with the parser's error as its detail.
inline Failure FailureOfParse(const XmlParseResult& result) {
  const FailureKind kind =
      result.status == XmlParseStatus::kEncodingRefused ? FailureKind::kEncodingRefused : FailureKind::kDocumentInvalid;
  return Failure{kind, "", result.error};
}
