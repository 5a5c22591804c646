#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Keeps count of what the document built from gallery metadata will take,
// while the values are read, so that the mapping stops before that document
// would pass what can be read back: kMaxXmlDocumentBytes bytes and
// kMaxXmlElements elements (comicinfo/xml_limits.h). The count is an upper
// bound: it takes every text as written in full (tags before trimming), and
// every element that creation can write as present.
class GalleryDocumentBudget {
 public:
  GalleryDocumentBudget();

  // A text written into an element (escaped as element text) with
  // `separator` bytes beside it; `where` names the value in the failure.
  void AddText(std::string_view text, std::size_t separator, const std::string& where);
  // The next page entry, one <Page> element with its index.
  void AddPage(const std::string& where);

  std::size_t bytes() const { return bytes_; }
  std::size_t pages() const { return pages_; }

 private:
  void Add(std::size_t bytes, const std::string& where);

  std::size_t bytes_;
  std::size_t pages_ = 0;
};

// Raises a Failure of kind kGalleryValue unless a document of `bytes` bytes can be
// read back.
void CheckGalleryDocumentSize(std::size_t bytes, const std::string& where);
