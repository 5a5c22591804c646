#include "comicinfo/comicinfo_create.h"

#include <string_view>

#include "comicinfo/comicinfo_xml.h"
#include "comicinfo/xml_element.h"
#include "comicinfo/xml_serialize.h"
#include "util/messages.h"
#include "util/text.h"

namespace {

// Trimmed tags without the empty ones, joined by "," with no space.
std::string JoinTrimmedTags(const std::vector<std::string>& tags) {
  std::string joined;
  for (const auto& tag : tags) {
    const auto trimmed = TrimBlanks(tag);
    if (trimmed.empty()) continue;
    if (!joined.empty()) joined += ',';
    joined += trimmed;
  }
  return joined;
}

void AppendIfGiven(XmlElement& root, const char* name, const std::string& text) {
  if (!text.empty()) AppendChild(root, name, text);
}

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

XmlElement BuildComicInfoDocument(const std::string& info_title, const std::string& info_writer,
                                  const std::string& info_series, const std::vector<std::string>& tags,
                                  const std::vector<PageEntry>& pages, const std::string& language,
                                  const std::string& characters, const std::string& teams,
                                  const std::string& volume, const std::string& number,
                                  const std::optional<std::string>& count) {
  XmlElement root("ComicInfo");
  AppendIfGiven(root, "Title", info_title);
  AppendIfGiven(root, "Series", info_series);
  AppendIfGiven(root, "Writer", info_writer);
  AppendIfGiven(root, "Tags", JoinTrimmedTags(tags));
  AppendIfGiven(root, "Characters", characters);
  AppendIfGiven(root, "Teams", teams);
  AppendIfGiven(root, "LanguageISO", language);
  AppendChild(root, "Manga", "Yes");
  AppendIfGiven(root, "Volume", volume);
  if (number != "-1") AppendIfGiven(root, "Number", number);
  if (count) AppendChild(root, "Count", *count);
  AppendPages(root, pages);
  return root;
}

std::string SerializeCreatedDocument(const std::function<XmlElement()>& build) {
  try {
    return SerializeXmlDocument(build());
  } catch (const FailureError& error) {
    ComicInfoCreationFailed(error.failure());
    return {};
  }
}

std::string CreateComicInfoXML(const std::string& info_title, const std::string& info_writer,
                               const std::string& info_series, const std::vector<std::string>& tags,
                               const std::vector<PageEntry>& pages, const std::string& language,
                               const std::string& characters, const std::string& teams,
                               const std::string& volume, const std::string& number,
                               const std::optional<std::string>& count) {
  return SerializeCreatedDocument([&] {
    return BuildComicInfoDocument(info_title, info_writer, info_series, tags, pages, language, characters, teams,
                                  volume, number, count);
  });
}
