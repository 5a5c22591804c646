/*
 * Writes a new ComicInfo document from a set of fields: the fields become an element tree, and the
 * tree becomes text. Both CreateComicInfoXML overloads end in the same path, the one with separate
 * arguments by packing them into ComicInfoFields first. Building and serializing run under one
 * handler, which logs a failure and returns empty text, but lets an unfit value through to the
 * caller.
 */
#include "comicinfo/comicinfo_create.h"

#include <string_view>

#include "comicinfo/comicinfo_xml.h"
#include "comicinfo/xml_element.h"
#include "comicinfo/xml_serialize.h"
#include "util/report/messages.h"
#include "util/text.h"

// The kept views point into `tags`, which outlives the join, so no tag is copied before then. For
// example, " action ", "  " and "drama" give "action,drama".
std::string JoinTrimmedTags(const std::vector<std::string>& tags) {
  std::vector<std::string_view> kept;
  for (const auto& tag : tags) {
    const std::string_view trimmed = TrimBlanks(tag);
    if (!trimmed.empty()) kept.push_back(trimmed);
  }
  return Join(kept, ",");
}

namespace {

// Empty text stands for a value that was not given, so it leaves no empty element behind.
void AppendIfGiven(XmlElement& root, const char* name, const std::string& text) {
  if (!text.empty()) AppendChild(root, name, text);
}

// Without pages there is no Pages element at all. A page without an image number still gets its
// Page element, just without the Image attribute.
void AppendPages(XmlElement& root, const std::vector<PageEntry>& pages) {
  if (pages.empty()) return;
  XmlElement& list = AppendChild(root, "Pages");
  for (const auto& page : pages) {
    XmlElement& entry = AppendChild(list, "Page");
    entry.attributes.emplace_back("Type", "Story");
    if (page.image) entry.attributes.emplace_back("Image", std::to_string(*page.image));
  }
}

}  // namespace

XmlElement BuildComicInfoDocument(const ComicInfoFields& fields) {
  XmlElement root("ComicInfo");
  AppendIfGiven(root, "Title", fields.title);
  AppendIfGiven(root, "Series", fields.series);
  AppendIfGiven(root, "Writer", fields.writer);
  AppendIfGiven(root, "Tags", JoinTrimmedTags(fields.tags));
  AppendIfGiven(root, "Characters", fields.characters);
  AppendIfGiven(root, "Teams", fields.teams);
  AppendIfGiven(root, "LanguageISO", fields.language);
  // Written for every created document; no field controls it.
  AppendChild(root, "Manga", "Yes");
  AppendIfGiven(root, "Volume", fields.volume);
  // "-1" means that there is no number, just as empty text does.
  if (fields.number != "-1") AppendIfGiven(root, "Number", fields.number);
  // Here presence decides, not emptiness: a count that is set is appended whatever its text.
  if (fields.count) AppendChild(root, "Count", *fields.count);
  AppendPages(root, fields.pages);
  return root;
}

// Takes a function instead of a finished tree so that the building, too, happens inside the try
// block.
std::string SerializeCreatedDocument(const std::function<XmlElement()>& build) {
  try {
    return SerializeXmlDocument(build());
  } catch (const FailureError& error) {
    // A value unfit for its element fails the archive, not only the creation.
    if (error.failure().kind == FailureKind::kValueUnfit) throw;
    ComicInfoCreationFailed(error.failure());
    return {};
  }
}

std::string CreateComicInfoXML(const std::string& info_title, const std::string& info_writer,
                               const std::string& info_series, const std::vector<std::string>& tags,
                               const std::vector<PageEntry>& pages, const std::string& language,
                               const std::string& characters, const std::string& teams, const std::string& volume,
                               const std::string& number, const std::optional<std::string>& count) {
  // The fields are named because most arguments are strings, and two swapped ones would still
  // compile. Designated initializers must follow the order in which ComicInfoFields declares its
  // members, which is not the order of the parameters.
  return CreateComicInfoXML({.title = info_title,
                             .writer = info_writer,
                             .series = info_series,
                             .tags = tags,
                             .pages = pages,
                             .language = language,
                             .characters = characters,
                             .teams = teams,
                             .volume = volume,
                             .number = number,
                             .count = count});
}

std::string CreateComicInfoXML(const ComicInfoFields& fields) {
  return SerializeCreatedDocument([&] { return BuildComicInfoDocument(fields); });
}
