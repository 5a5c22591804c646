#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// True when the path is not blank and something exists there (links followed).
bool IsExistsPath(std::optional<std::string_view> path);

// Every file under pathTrg whose extension is one of listExt (with or without
// a leading ".", any case), depth first, each folder's files in listing order
// before its subfolders. Hidden files are skipped; linked folders not entered.
std::vector<std::string> ListFileExtRcr(const std::string& pathTrg, const std::vector<std::string>& listExt);

// The text from the last "." of file_path to its end ("" without a "."), the
// "." itself included when bDot is true.
std::string GetExtStr(std::string_view file_path, bool bDot = true);
