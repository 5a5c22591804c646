/*
 * Picks the document among an archive's entry names by trying three ever looser matches. Each one
 * scans the whole list before the next begins, so a better match late in the archive beats a
 * weaker one near its start.
 */
#include "util/archive/document_entry.h"

#include <algorithm>

namespace {

// ASCII lower-casing is enough: no other character lower-cases to one of
// the letters of "comicinfo.xml".
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // With both end iterators given, std::equal is false for different lengths, so a mere prefix
  // does not match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    return lower(x) == lower(y);
  });
}

std::string_view LastComponent(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

bool NamesComicInfo(std::string_view name) { return EqualsIgnoringAsciiCase(LastComponent(name), kComicInfoName); }

bool IsTopLevelComicInfo(std::string_view name) { return EqualsIgnoringAsciiCase(name, kComicInfoName); }

std::optional<std::size_t> ChooseComicInfoEntry(const std::vector<std::string>& names) {
  const auto first = [&](auto matches) -> std::optional<std::size_t> {
    const auto found = std::find_if(names.begin(), names.end(), matches);
    if (found == names.end()) return std::nullopt;
    return static_cast<std::size_t>(found - names.begin());
  };
  if (auto exact = first([](const std::string& name) { return name == kComicInfoName; })) return exact;
  // For "a/ComicInfo.xml", "comicinfo.xml" the result is 1: the top-level name wins although the
  // nested one comes first.
  if (auto top_level = first(IsTopLevelComicInfo)) return top_level;
  return first(NamesComicInfo);
}
