#pragma once

// Small real archives for the gallery metadata tests, written by Python's
// zipfile so that the archives do not come from our own writer. Entry names
// and paths are passed through a file, so any character may appear in them.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/test_files.h"

namespace gallery_test {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;  // name, content

using test_support::Hex;
using test_support::ReadFile;
using test_support::Unhex;
using test_support::WriteFile;
using ScratchFolder = test_support::ScratchFolder;

struct ZipSpec {
  fs::path path;
  Entries entries;  // written in this order
  bool deflate = false;
};

// Writes each archive with its entries stored (or deflated), all in one run
// of python3. The description of the archives travels as a JSON file.
inline void WriteZips(const std::vector<ZipSpec>& archives) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& archive : archives) {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& [name, content] : archive.entries) entries.push_back({name, Hex(content)});
    list.push_back({{"path", archive.path.string()}, {"deflate", archive.deflate}, {"entries", entries}});
  }
  const fs::path list_file = archives.front().path.string() + ".zips.json";
  WriteFile(list_file, list.dump());
  const std::string command =
      "python3 -c 'import json, sys, zipfile\n"
      "for archive in json.load(open(sys.argv[1])):\n"
      "    method = zipfile.ZIP_DEFLATED if archive[\"deflate\"] else zipfile.ZIP_STORED\n"
      "    with zipfile.ZipFile(archive[\"path\"], \"w\", method) as z:\n"
      "        for name, content in archive[\"entries\"]: z.writestr(name, bytes.fromhex(content))\n"
      "' '" +
      list_file.string() + "'";
  const int status = std::system(command.c_str());
  fs::remove(list_file);
  if (status != 0) throw std::runtime_error("python3 could not write the archives of " + list_file.string());
}

inline void WriteZip(const fs::path& zip, const Entries& entries, bool deflate = false) {
  WriteZips({{zip, entries, deflate}});
}

// The entries of an archive as Python's zipfile reads them, in order.
inline Entries ReadZipWithPython(const fs::path& zip) {
  const fs::path listing = zip.string() + ".entries.json";
  const std::string command =
      "python3 -c 'import json, sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1]) as z:\n"
      "    entries = [[i.filename, z.read(i).hex()] for i in z.infolist()]\n"
      "json.dump(entries, open(sys.argv[2], \"w\"))\n"
      "' '" +
      zip.string() + "' '" + listing.string() + "'";
  const int status = std::system(command.c_str());
  Entries entries;
  if (status == 0) {
    for (const auto& entry : nlohmann::json::parse(ReadFile(listing))) {
      entries.emplace_back(entry[0].get<std::string>(), Unhex(entry[1].get<std::string>()));
    }
  }
  fs::remove(listing);
  if (status != 0) throw std::runtime_error("python3 could not read " + zip.string());
  return entries;
}

// True when `unzip -t` finds every entry sound.
inline bool UnzipTestPasses(const fs::path& zip) {
  return std::system(("unzip -tqq '" + zip.string() + "' > /dev/null 2>&1").c_str()) == 0;
}

// The log line text after "{time} : ", one per line.
inline std::vector<std::string> LogMessages(const std::string& output) {
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    const std::size_t mark = line.find(" : ");
    messages.push_back(mark == std::string::npos ? line : line.substr(mark + 3));
    start = end + 1;
  }
  return messages;
}

inline constexpr char kDeclaration[] = "<?xml version='1.0' encoding='utf-8'?>\n";

}  // namespace gallery_test
