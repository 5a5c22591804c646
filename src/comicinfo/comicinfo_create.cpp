#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <exception>
#include <string_view>

#include "comicinfo/comicinfo_xml.h"
#include "comicinfo/xml_element.h"
#include "comicinfo/xml_serialize.h"
#include "util/log.h"

namespace {

// Unicode white space, plus the information separators U+001C..U+001F that
// the blank test counts as well.
bool IsSpaceCodePoint(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || (c >= 0x1C && c <= 0x1F);
}

std::string_view TrimSpace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !IsSpaceCodePoint(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !IsSpaceCodePoint(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Trimmed tags without the empty ones, joined by "," with no space.
std::string JoinTrimmedTags(const std::vector<std::string>& tags) {
  std::string joined;
  for (const auto& tag : tags) {
    const auto trimmed = TrimSpace(tag);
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

namespace {

XmlElement BuildDocument(const std::string& info_title, const std::string& info_writer,
                         const std::string& info_series, const std::vector<std::string>& tags,
                         const std::vector<PageEntry>& pages, const std::string& language,
                         const std::string& characters, const std::string& teams, const std::string& volume,
                         const std::string& number, const std::optional<std::string>& count) {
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

}  // namespace

std::string CreateComicInfoXML(const std::string& info_title, const std::string& info_writer,
                               const std::string& info_series, const std::vector<std::string>& tags,
                               const std::vector<PageEntry>& pages, const std::string& language,
                               const std::string& characters, const std::string& teams,
                               const std::string& volume, const std::string& number,
                               const std::optional<std::string>& count) {
  std::string error;
  std::optional<std::string> document;
  try {
    const XmlElement root = BuildDocument(info_title, info_writer, info_series, tags, pages, language,
                                          characters, teams, volume, number, count);
    document = SerializeXmlDocument(root, error);
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  if (!document) {
    DbgOut("ComicInfo.xml 생성 중 오류 발생: " + error, true);
    return {};
  }
  return std::move(*document);
}
