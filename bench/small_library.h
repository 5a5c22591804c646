#pragma once

// The library of small archives that the run-over-a-library benchmarks
// measure: folders of 20 stored archives of three incompressible 4 KiB
// pages. With so little to read and write, the time goes to what a run does
// per archive (the flushes, the system calls), which is what they measure.

#include <filesystem>
#include <fstream>
#include <string>

#include "child_run.h"

constexpr int kArchivesPerFolder = 20;
constexpr int kPages = 3;
constexpr int kPageKib = 4;

// Python's zipfile builds the library: stored entries, random page content.
// With `every_other_documented`, every other archive already holds a
// ComicInfo.xml, so that a run both updates and creates documents.
inline void BuildSmallLibrary(const std::filesystem::path& library, int archives, bool every_other_documented) {
  const std::string script = R"(
import os, sys, zipfile
root, archives, per_folder, pages, size, documented = sys.argv[1], *map(int, sys.argv[2:7])
os.makedirs(root, exist_ok=True)
for n in range(archives):
    series = f"Series {n // per_folder + 1:04d}"
    folder = os.path.join(root, series)
    os.makedirs(folder, exist_ok=True)
    with zipfile.ZipFile(os.path.join(folder, f"{series} - v{n % per_folder + 1:02d}.cbz"), "w") as z:
        for p in range(pages):
            z.writestr(f"{p + 1:03d}.jpg", os.urandom(size))
        if documented and n % 2:
            z.writestr("ComicInfo.xml", f"<?xml version='1.0' encoding='utf-8'?>\n<ComicInfo><Title>Old title {n}</Title></ComicInfo>")
)";
  MustSucceed(
      Run({"python3", "-c", script, library.string(), std::to_string(archives), std::to_string(kArchivesPerFolder),
           std::to_string(kPages), std::to_string(kPageKib * 1024), every_other_documented ? "1" : "0"},
          "/dev/null"),
      "building the library");
}

// How many lines of a log hold `needle`.
inline int CountLines(const std::filesystem::path& log, const std::string& needle) {
  std::ifstream in(log);
  int count = 0;
  for (std::string line; std::getline(in, line);) count += line.find(needle) != std::string::npos;
  return count;
}
