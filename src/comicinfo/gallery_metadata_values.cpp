#include "comicinfo/gallery_metadata_values.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>

#include "comicinfo/language_iso.h"

namespace {

using Json = GalleryJson;

// The value of `key`, or null when the object lacks it.
const Json& Member(const Json& object, const std::string& key) {
  static const Json kMissing;
  const auto found = object.find(key);
  return found == object.end() ? kMissing : *found;
}

// Null, the empty text, the empty list and the empty object.
bool IsEmptyValue(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  return (value.is_array() || value.is_object()) && value.empty();
}

bool IsFalseOrZero(const Json& value) {
  if (value.is_boolean()) return !value.get<bool>();
  return value.is_number() && value.get<double>() == 0.0;
}

std::string Describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::string:
      return "a text";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "an object";
    default:
      return "the number " + value.dump();
  }
}

[[noreturn]] void FailConversion(const std::string& path, const Json& value, std::string_view expected) {
  throw GalleryConversionError(path + " is " + Describe(value) + ", not " + std::string(expected));
}

// Each character (code point) of a UTF-8 text as a text of its own.
std::vector<Json> CharactersOf(const std::string& text) {
  std::vector<Json> characters;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t offset = 0;
  while (offset < length) {
    const std::int64_t start = offset;
    U8_FWD_1(bytes, offset, length);
    characters.emplace_back(
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
  }
  return characters;
}

// The elements of a value read where a list is expected: a list's own
// elements, a text's characters or an object's keys; none for an empty value,
// false or zero. True and other numbers are not lists.
std::vector<Json> ListElements(const Json& value, const std::string& path) {
  if (IsEmptyValue(value) || IsFalseOrZero(value)) return {};
  if (value.is_array()) return {value.begin(), value.end()};
  if (value.is_string()) return CharactersOf(value.get_ref<const std::string&>());
  if (value.is_object()) {
    std::vector<Json> keys;
    for (const auto& [key, member] : value.items()) keys.emplace_back(key);
    return keys;
  }
  FailConversion(path, value, "a list");
}

// A value that becomes an element's text at creation. Empty values write
// nothing; false and zero write the element empty; true, other numbers and
// non-empty lists and objects cannot be written, which creation reports.
std::optional<std::string> CreationText(const Json& value, const std::string& path,
                                        std::optional<std::string>& creation_error) {
  if (value.is_string() && !value.get_ref<const std::string&>().empty()) return value.get<std::string>();
  if (IsEmptyValue(value)) return std::nullopt;
  if (IsFalseOrZero(value)) return std::string();
  if (!creation_error) creation_error = path + " is " + Describe(value) + ", which cannot be written as text";
  return std::nullopt;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

// The non-empty `field` texts of the object elements, joined with ",".
// Elements that are not objects are skipped.
std::string JoinObjectField(const std::vector<Json>& elements, const std::string& field,
                            const std::string& path) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (!elements[i].is_object()) continue;
    const Json& value = Member(elements[i], field);
    if (IsEmptyValue(value)) continue;
    if (!value.is_string()) FailConversion(path + "[" + std::to_string(i) + "]." + field, value, "a text");
    texts.push_back(value.get<std::string>());
  }
  return Join(texts, ",");
}

std::string ReadWriter(const Json& block) {
  const std::vector<Json> artists = ListElements(Member(block, "artists"), "galleryBlock.artists");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < artists.size(); ++i) {
    if (!artists[i].is_string())
      FailConversion("galleryBlock.artists[" + std::to_string(i) + "]", artists[i], "a text");
    names.push_back(artists[i].get<std::string>());
  }
  return Join(names, ", ");
}

std::optional<std::string> ReadSeries(const Json& block, std::optional<std::string>& creation_error) {
  const Json& series = Member(block, "series");
  if (series.is_object() && !series.empty()) FailConversion("galleryBlock.series", series, "a list");
  const std::vector<Json> elements = ListElements(series, "galleryBlock.series");
  if (elements.empty()) return std::nullopt;
  return CreationText(elements.front(), "galleryBlock.series[0]", creation_error);
}

std::string ReadLanguage(const Json& block) {
  const Json& language = Member(block, "language");
  if (language.is_string()) return ConvertLanguageToISO(language.get<std::string>());
  if (IsEmptyValue(language) || IsFalseOrZero(language)) return {};
  FailConversion("galleryBlock.language", language, "a text");
}

std::vector<std::string> ReadTags(const Json& block, std::optional<std::string>& creation_error) {
  const Json& related = Member(block, "relatedTags");
  std::vector<std::string> tags;
  if (related.is_boolean() || related.is_number()) {
    // True and other numbers reach creation, which cannot write them.
    if (!IsFalseOrZero(related) && !creation_error) {
      creation_error =
          "galleryBlock.relatedTags is " + Describe(related) + ", which cannot be written as tags";
    }
    return tags;
  }
  const std::vector<Json> elements = ListElements(related, "galleryBlock.relatedTags");
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Json& tag = elements[i];
    if (tag.is_string()) {
      tags.push_back(tag.get<std::string>());
    } else if (!IsEmptyValue(tag) && !IsFalseOrZero(tag) && !creation_error) {
      creation_error = "galleryBlock.relatedTags[" + std::to_string(i) + "] is " + Describe(tag) +
                       ", which cannot be written as a tag";
    }
  }
  return tags;
}

// The groups of galleryBlock: every non-empty element as text, a text
// unchanged and anything else in its JSON form.
std::string ReadBlockTeams(const Json& block) {
  std::vector<std::string> teams;
  for (const Json& group : ListElements(Member(block, "groups"), "galleryBlock.groups")) {
    if (IsEmptyValue(group)) continue;
    teams.push_back(group.is_string() ? group.get<std::string>() : group.dump());
  }
  return Join(teams, ",");
}

std::size_t ReadPageCount(const Json& info) {
  if (!info.contains("files")) return 0;
  const Json& files = info["files"];
  if (files.is_null()) FailConversion("galleryInfo.files", files, "a list");
  if (files.is_array() || files.is_object()) return files.size();
  return ListElements(files, "galleryInfo.files").size();
}

// galleryBlock and galleryInfo: an object, or absent, which counts as empty.
const Json& SectionOf(const Json& document, const std::string& key) {
  static const Json kEmptyObject = Json::object();
  if (!document.contains(key)) return kEmptyObject;
  const Json& section = document[key];
  if (!section.is_object()) FailConversion(key, section, "an object");
  return section;
}

}  // namespace

GalleryMetadata ReadGalleryMetadata(const GalleryJson& document) {
  if (!document.is_object()) FailConversion("the top-level value", document, "an object");
  const Json& block = SectionOf(document, "galleryBlock");
  const Json& info = SectionOf(document, "galleryInfo");

  GalleryMetadata metadata;
  metadata.title = CreationText(Member(block, "title"), "galleryBlock.title", metadata.creation_error);
  metadata.writer = ReadWriter(block);
  metadata.series = ReadSeries(block, metadata.creation_error);
  metadata.language = ReadLanguage(block);
  metadata.tags = ReadTags(block, metadata.creation_error);
  metadata.teams = ReadBlockTeams(block);

  metadata.characters = JoinObjectField(ListElements(Member(info, "characters"), "galleryInfo.characters"),
                                        "character", "galleryInfo.characters");
  const std::vector<Json> groups = ListElements(Member(info, "groups"), "galleryInfo.groups");
  // galleryInfo's groups decide the teams whenever present, even when none of
  // them names a group.
  if (!groups.empty()) metadata.teams = JoinObjectField(groups, "group", "galleryInfo.groups");
  metadata.page_count = ReadPageCount(info);
  return metadata;
}
