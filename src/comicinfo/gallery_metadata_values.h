#pragma once

#include <cstddef>
#include <optional>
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
  // At least the bytes that the document built from these values takes,
  // before the values given beside them (volume, number, count).
  std::size_t document_bytes = 0;
  // Set when a value was read that the document cannot hold as text; creating
  // the document must then fail with this description.
  std::optional<std::string> creation_error;
};

// The most values that the JSON reader keeps of a .metadata text: the lists
// that the mapping reads cannot hold more, so the parsed document stays a
// bounded size whatever the text's shape.
inline constexpr std::size_t kMaxGalleryValues = 1000000;

// What the mapping reads of a .metadata text: the keys of galleryBlock and
// galleryInfo below, at most kMaxGalleryValues values.
const GalleryJsonSelection& GalleryMetadataSelection();

// Reads the keys of galleryBlock and galleryInfo from a parsed document.
// Raises a Failure of kind kGalleryValue for a value of a kind it cannot
// convert, and
// for values that would make a document larger than can be read back: the
// lists are walked without copies and stop there.
GalleryMetadata ReadGalleryMetadata(const GalleryJson& document);
