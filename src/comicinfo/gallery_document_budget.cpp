#include "comicinfo/gallery_document_budget.h"

#include <string>

#include "comicinfo/xml_limits.h"
#include "comicinfo/xml_serialize.h"
#include "util/failure.h"

namespace {

// The declaration, the root and the markup of every element that creation
// writes besides the pages: 12 elements of at most 11-letter names (and a
// second Title and Series written empty), each "<Name>" and "</Name>", and
// the Pages element around the pages.
constexpr std::size_t kFixedMarkupBytes = 1024;
constexpr std::size_t kFixedElements = 16;

// <Page Type="Story" Image="{index}" />
constexpr std::size_t kPageMarkupBytes = std::string_view(R"(<Page Type="Story" Image="" />)").size();

}  // namespace

GalleryDocumentBudget::GalleryDocumentBudget() : bytes_(kFixedMarkupBytes) {}

void GalleryDocumentBudget::Add(std::size_t bytes, const std::string& where) {
  bytes_ += bytes;
  CheckGalleryDocumentSize(bytes_, where);
}

void GalleryDocumentBudget::AddText(std::string_view text, std::size_t separator, const std::string& where) {
  Add(EscapedTextSize(text) + separator, where);
}

void GalleryDocumentBudget::AddPage(const std::string& where) {
  if (pages_ + kFixedElements >= kMaxXmlElements) {
    RaiseFailure(FailureKind::kGalleryValue, "",
                 where + " gives more than " + std::to_string(kMaxXmlElements - kFixedElements) +
                     " pages: the document would hold more than " + std::to_string(kMaxXmlElements) +
                     " elements, so it could not be read back");
  }
  Add(kPageMarkupBytes + std::to_string(pages_).size(), where);
  ++pages_;
}

void CheckGalleryDocumentSize(std::size_t bytes, const std::string& where) {
  if (bytes <= kMaxXmlDocumentBytes) return;
  RaiseFailure(FailureKind::kGalleryValue, "",
               where + ": the document would take more than " + std::to_string(kMaxXmlDocumentBytes) +
                   " bytes, so it could not be read back");
}
