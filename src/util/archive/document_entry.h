#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The entry name that readers give the document: "ComicInfo.xml".
inline constexpr std::string_view kComicInfoName = "ComicInfo.xml";

// True when `name`'s last "/"-separated component is "comicinfo.xml" in
// any letter case (a folder entry, ending in "/", never is).
bool NamesComicInfo(std::string_view name);

// True when `name` is a document at the archive's top level: "comicinfo.xml"
// in any letter case, without a "/".
bool IsTopLevelComicInfo(std::string_view name);

// The archive's document among its entry names, as comic readers choose it
// when an archive holds several: the top-level "ComicInfo.xml", else a
// top-level one in another letter case, else the first in archive order
// (NamesComicInfo). Of several entries of one chosen name, the first.
std::optional<std::size_t> ChooseComicInfoEntry(const std::vector<std::string>& names);
