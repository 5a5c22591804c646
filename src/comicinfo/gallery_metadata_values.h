#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "comicinfo/gallery_metadata_json.h"

// What a gallery metadata document gives for one ComicInfo document.
struct GalleryMetadata {
  // Absent writes no element; an engaged empty text (from false or zero)
  // writes the element empty.
  std::optional<std::string> title;
  std::optional<std::string> series;
  std::string writer;
  std::string language;  // already turned into its ISO 639-1 code
  std::vector<std::string> tags;
  std::string characters;
  std::string teams;
  std::size_t page_count = 0;
  // Set when a value was read that the document cannot hold as text; creating
  // the document must then fail with this description.
  std::optional<std::string> creation_error;
};

// A value of a kind that the mapping does not convert.
class GalleryConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the keys of galleryBlock and galleryInfo from a parsed document.
// Throws GalleryConversionError for a value of a kind it cannot convert.
GalleryMetadata ReadGalleryMetadata(const GalleryJson& document);
