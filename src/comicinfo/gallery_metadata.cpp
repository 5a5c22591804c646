/*
 * Turns the JSON held in an archive's metadata entry into the text of a new ComicInfo document.
 * Control runs in one direction: the entry is found and read, its bytes are checked as UTF-8,
 * parsed and mapped to a GalleryMetadata, and that is built into an XML tree and serialized. The
 * steps share no state beyond the values handed on. A step that fails logs its own message and
 * returns the empty text, so a caller learns of failure only from an empty result.
 */
#include "comicinfo/gallery_metadata.h"

#include <vector>

#include "comicinfo/comicinfo_create.h"
#include "comicinfo/gallery_document_budget.h"
#include "comicinfo/gallery_metadata_json.h"
#include "comicinfo/gallery_metadata_values.h"
#include "comicinfo/xml_serialize.h"
#include "util/archive/list_entries.h"
#include "util/archive/read_entry.h"
#include "util/report/messages.h"
#include "util/text.h"

namespace {

// Only a top-level entry can match. Lower-casing is done on ASCII letters
// alone: no other character lower-cases to one of ".metadata".
bool IsMetadataEntry(const std::string& name) { return AsciiLower(name) == ".metadata"; }

// Creation treats the empty text as absent, but a title or series of false
// or zero is written as an empty element. Both lead the created document:
// Title first, Series right after any Title.
void AddEmptyLeadingElements(XmlElement& root, bool empty_title, bool empty_series) {
  auto& children = root.children;
  if (empty_title) children.insert(children.begin(), XmlElement("Title"));
  // Runs after the Title step because it looks at the front child: with both flags set, Title goes
  // to index 0 and Series to index 1; with no Title in front, Series goes to index 0.
  if (empty_series) {
    const bool after_title = !children.empty() && children.front().name == "Title";
    children.insert(children.begin() + (after_title ? 1 : 0), XmlElement("Series"));
  }
}

std::string CreateFromGalleryMetadata(const GalleryMetadata& metadata, const std::string& source,
                                      const std::optional<std::string>& volume,
                                      const std::optional<std::string>& number,
                                      const std::optional<std::string>& count) {
  if (metadata.creation_error) {
    // The value never reaches creation as text; its failure is reported the
    // way creation reports it.
    ComicInfoCreationFailed(Failure{FailureKind::kGalleryValue, source, *metadata.creation_error});
    return {};
  }
  // Image indexes count from zero: a page_count of 3 gives 0, 1 and 2.
  std::vector<PageEntry> pages(metadata.page_count);
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i].image = i;
  // Taken from the optionals here because value_or("") below makes an absent title and an empty
  // one look the same to creation.
  const bool empty_title = metadata.title && metadata.title->empty();
  const bool empty_series = metadata.series && metadata.series->empty();
  return SerializeCreatedDocument([&] {
    XmlElement root = BuildComicInfoDocument({.title = metadata.title.value_or(""),
                                              .writer = metadata.writer,
                                              .series = metadata.series.value_or(""),
                                              .tags = metadata.tags,
                                              .pages = pages,
                                              .language = metadata.language,
                                              .characters = metadata.characters,
                                              .teams = metadata.teams,
                                              .volume = volume.value_or(""),
                                              .number = number.value_or(""),
                                              .count = count});
    AddEmptyLeadingElements(root, empty_title, empty_series);
    return root;
  });
}

}  // namespace

std::string GalleryMetadataToComicInfoXML(std::string_view content, const std::string& source,
                                          const std::optional<std::string>& volume,
                                          const std::optional<std::string>& number,
                                          const std::optional<std::string>& count) {
  GalleryMetadata metadata;
  try {
    // Must come before parsing, so that bad bytes are reported as an encoding failure with their
    // offset and not as a JSON error.
    CheckStrictUtf8(content);
    metadata = ReadGalleryMetadata(ParseGalleryJson(content, GalleryMetadataSelection()));
    // document_bytes comes from the metadata alone, so the three texts passed in by the caller are
    // added, at their escaped size, before the limit is tested.
    CheckGalleryDocumentSize(metadata.document_bytes + EscapedTextSize(volume.value_or("")) +
                                 EscapedTextSize(number.value_or("")) + EscapedTextSize(count.value_or("")),
                             "with the volume, number and count given");
  } catch (FailureError& error) {
    // The parser and the size check raise their failures with an empty subject; the archive's name
    // is filled in before anything is logged.
    error.NameSubjectIfUnnamed(source);
    // Only malformed JSON takes the first message. Bad encoding, too many values or an oversized
    // document go to the second.
    if (error.failure().kind == FailureKind::kGalleryJson) {
      MetadataJsonInvalid(error.failure());
    } else {
      MetadataConversionFailed(error.failure());
    }
    return {};
  }
  return CreateFromGalleryMetadata(metadata, source, volume, number, count);
}

// Finds the .metadata entry and builds the document from it.
std::string MetadataToComicInfoXML(OpenedArchive& archive, const std::optional<std::string>& volume,
                                   const std::optional<std::string>& number, const std::optional<std::string>& count) {
  const std::string& strArcPath = archive.path();
  std::string content;
  try {
    std::optional<std::string> entry;
    // The first match in listing order wins, even if another entry differs from it only in letter
    // case.
    for (const std::string& name : GetZipContentList(archive)) {
      if (IsMetadataEntry(name)) {
        entry = name;
        break;
      }
    }
    if (!entry) {
      MetadataNotFound(strArcPath);
      return {};
    }
    content = GetZippedFileByte(archive, *entry);
  } catch (const FailureError& error) {
    MetadataConversionFailed(error.failure());
    return {};
  }
  // Caught here so that an empty entry is logged as unreadable; the parser would call it a JSON
  // error.
  if (content.empty()) {
    MetadataUnreadable(strArcPath);
    return {};
  }
  return GalleryMetadataToComicInfoXML(content, strArcPath, volume, number, count);
}
