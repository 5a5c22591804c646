#include "comicinfo/gallery_metadata_values.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "comicinfo/gallery_document_budget.h"
#include "comicinfo/language_iso.h"
#include "comicinfo/xml_limits.h"
#include "util/failure.h"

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
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::string: return "a text";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    default: return "the number " + value.dump();
  }
}

[[noreturn]] void FailConversion(const std::string& path, const Json& value, std::string_view expected) {
  RaiseFailure(FailureKind::kGalleryValue, "", path + " is " + Describe(value) + ", not " + std::string(expected));
}

// Calls `visit` with each character (code point) of a UTF-8 text as a text
// of its own, until it returns false.
void ForEachCharacter(const std::string& text, const std::function<bool(const Json&)>& visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t offset = 0;
  // One value, refilled for each character: a long text costs no
  // allocation per character.
  Json character = std::string();
  auto& character_text = character.get_ref<std::string&>();
  while (offset < length) {
    const std::int64_t start = offset;
    U8_FWD_1(bytes, offset, length);
    character_text.assign(text, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
    if (!visit(character)) return;
  }
}

// Calls `visit` with each element of a value read where a list is expected,
// until it returns false: a list's own elements, a text's characters or an
// object's keys; none for an empty value, false or zero. True and other
// numbers are not lists. Nothing is copied, so a long list costs no memory
// of its own: the caller bounds what it builds from it.
void ForEachListElement(const Json& value, const std::string& path, const std::function<bool(const Json&)>& visit) {
  if (IsEmptyValue(value) || IsFalseOrZero(value)) return;
  if (value.is_array()) {
    for (const Json& element : value) {
      if (!visit(element)) return;
    }
    return;
  }
  if (value.is_string()) return ForEachCharacter(value.get_ref<const std::string&>(), visit);
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (!visit(Json(key))) return;
    }
    return;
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

// Appends `text` to a joined text, with `separator` before all but the first.
void AppendJoined(std::string& joined, bool& first, const std::string& text, std::string_view separator,
                  GalleryDocumentBudget& budget, const std::string& path) {
  budget.AddText(text, first ? 0 : separator.size(), path);
  if (!first) joined += separator;
  joined += text;
  first = false;
}

// The non-empty `field` texts of the object elements of a list, joined with
// ",". Elements that are not objects are skipped.
std::string JoinObjectField(const Json& list, const std::string& field, const std::string& path,
                            GalleryDocumentBudget& budget) {
  std::string joined;
  bool first = true;
  std::size_t index = 0;
  ForEachListElement(list, path, [&](const Json& element) {
    const std::size_t i = index++;
    if (!element.is_object()) return true;
    const Json& value = Member(element, field);
    if (IsEmptyValue(value)) return true;
    if (!value.is_string()) FailConversion(path + "[" + std::to_string(i) + "]." + field, value, "a text");
    AppendJoined(joined, first, value.get_ref<const std::string&>(), ",", budget, path);
    return true;
  });
  return joined;
}

std::string ReadWriter(const Json& block, GalleryDocumentBudget& budget) {
  const std::string path = "galleryBlock.artists";
  std::string writer;
  bool first = true;
  std::size_t index = 0;
  ForEachListElement(Member(block, "artists"), path, [&](const Json& artist) {
    const std::size_t i = index++;
    if (!artist.is_string()) FailConversion(path + "[" + std::to_string(i) + "]", artist, "a text");
    AppendJoined(writer, first, artist.get_ref<const std::string&>(), ", ", budget, path);
    return true;
  });
  return writer;
}

std::optional<std::string> ReadSeries(const Json& block, std::optional<std::string>& creation_error,
                                      GalleryDocumentBudget& budget) {
  const Json& series = Member(block, "series");
  if (series.is_object() && !series.empty()) FailConversion("galleryBlock.series", series, "a list");
  std::optional<std::string> first;
  ForEachListElement(series, "galleryBlock.series", [&](const Json& element) {
    first = CreationText(element, "galleryBlock.series[0]", creation_error);
    return false;  // only the first element counts
  });
  if (first) budget.AddText(*first, 0, "galleryBlock.series");
  return first;
}

std::string ReadLanguage(const Json& block, GalleryDocumentBudget& budget) {
  const Json& language = Member(block, "language");
  if (language.is_string()) {
    std::string code = ConvertLanguageToISO(language.get<std::string>());
    budget.AddText(code, 0, "galleryBlock.language");
    return code;
  }
  if (IsEmptyValue(language) || IsFalseOrZero(language)) return {};
  FailConversion("galleryBlock.language", language, "a text");
}

std::vector<std::string> ReadTags(const Json& block, std::optional<std::string>& creation_error,
                                  GalleryDocumentBudget& budget) {
  const Json& related = Member(block, "relatedTags");
  std::vector<std::string> tags;
  if (related.is_boolean() || related.is_number()) {
    // True and other numbers reach creation, which cannot write them.
    if (!IsFalseOrZero(related) && !creation_error) {
      creation_error = "galleryBlock.relatedTags is " + Describe(related) + ", which cannot be written as tags";
    }
    return tags;
  }
  std::size_t i = 0;
  ForEachListElement(related, "galleryBlock.relatedTags", [&](const Json& tag) {
    if (tag.is_string()) {
      // Every tag counts with its separator, even one that creation drops
      // as blank, so the list is bounded in length as well.
      budget.AddText(tag.get_ref<const std::string&>(), 1, "galleryBlock.relatedTags");
      tags.push_back(tag.get<std::string>());
    } else if (!IsEmptyValue(tag) && !IsFalseOrZero(tag) && !creation_error) {
      creation_error = "galleryBlock.relatedTags[" + std::to_string(i) + "] is " + Describe(tag) +
                       ", which cannot be written as a tag";
    }
    ++i;
    return true;
  });
  return tags;
}

// The groups of galleryBlock: every non-empty element as text, a text
// unchanged and anything else in its JSON form.
std::string ReadBlockTeams(const Json& block, GalleryDocumentBudget& budget) {
  const std::string path = "galleryBlock.groups";
  std::string teams;
  bool first = true;
  ForEachListElement(Member(block, "groups"), path, [&](const Json& group) {
    if (IsEmptyValue(group)) return true;
    AppendJoined(teams, first, group.is_string() ? group.get<std::string>() : group.dump(), ",", budget, path);
    return true;
  });
  return teams;
}

// One page entry per element; the elements themselves are not looked at.
std::size_t ReadPageCount(const Json& info, GalleryDocumentBudget& budget) {
  if (!info.contains("files")) return 0;
  const Json& files = info["files"];
  if (files.is_null()) FailConversion("galleryInfo.files", files, "a list");
  ForEachListElement(files, "galleryInfo.files", [&](const Json&) {
    budget.AddPage("galleryInfo.files");
    return true;
  });
  return budget.pages();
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

const GalleryJsonSelection& GalleryMetadataSelection() {
  static const GalleryJsonSelection selection{
      .members = {{"galleryBlock", {"title", "artists", "series", "language", "relatedTags", "groups"}},
                  {"galleryInfo", {"characters", "groups", "files"}}},
      .max_values = kMaxGalleryValues,
  };
  return selection;
}

GalleryMetadata ReadGalleryMetadata(const GalleryJson& document) {
  if (!document.is_object()) FailConversion("the top-level value", document, "an object");
  const Json& block = SectionOf(document, "galleryBlock");
  const Json& info = SectionOf(document, "galleryInfo");

  GalleryDocumentBudget budget;
  GalleryMetadata metadata;
  metadata.title = CreationText(Member(block, "title"), "galleryBlock.title", metadata.creation_error);
  if (metadata.title) budget.AddText(*metadata.title, 0, "galleryBlock.title");
  metadata.writer = ReadWriter(block, budget);
  metadata.series = ReadSeries(block, metadata.creation_error, budget);
  metadata.language = ReadLanguage(block, budget);
  metadata.tags = ReadTags(block, metadata.creation_error, budget);
  metadata.teams = ReadBlockTeams(block, budget);

  metadata.characters = JoinObjectField(Member(info, "characters"), "character", "galleryInfo.characters", budget);
  // galleryInfo's groups decide the teams whenever present, even when none of
  // them names a group.
  bool has_info_groups = false;
  ForEachListElement(Member(info, "groups"), "galleryInfo.groups", [&](const Json&) {
    has_info_groups = true;
    return false;
  });
  if (has_info_groups) {
    metadata.teams = JoinObjectField(Member(info, "groups"), "group", "galleryInfo.groups", budget);
  }
  metadata.page_count = ReadPageCount(info, budget);
  metadata.document_bytes = budget.bytes();
  return metadata;
}
