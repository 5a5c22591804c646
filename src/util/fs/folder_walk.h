#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/fs/file_listing.h"

// True when the path is not blank and something exists there (links followed).
bool IsExistsPath(std::optional<std::string_view> path);

// 0 when something exists at the path (links followed), else the errno of
// the failed look: ENOENT or ENOTDIR when nothing is there, anything else
// when the path could not be examined.
int PathError(std::string_view path);

// Every file under pathTrg whose extension is one of listExt (with or without
// a leading ".", any case), depth first, each folder's files in listing order
// before its subfolders. Hidden files are skipped; linked folders not entered.
// Folders that cannot be listed (no permission, removed meanwhile) are left
// out without a word. The tree is searched by descriptors, without
// recursion: neither its depth nor the length of its paths is bounded.
std::vector<std::string> ListFileExtRcr(const std::string& pathTrg, const std::vector<std::string>& listExt);

// Told of every folder that could not be listed, the start included, with
// the reason; the search goes on with the rest of the tree.
using UnlistableFolder = std::function<void(const std::string& folder, const std::string& error)>;

// The same search, its result held compactly (a run over a large library
// keeps this listing, not every whole path, until its last archive), telling
// `unlistable` (when set) of each folder left out.
FileListing ListFiles(const std::string& pathTrg, const std::vector<std::string>& listExt,
                      const UnlistableFolder& unlistable);

// The text from the last "." of file_path to its end ("" without a "."), the
// "." itself included when bDot is true.
std::string GetExtStr(std::string_view file_path, bool bDot = true);
