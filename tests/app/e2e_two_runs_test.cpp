// Two runs started together over one library, as a scheduled job and a
// manual run may be: every archive stays whole and holds the document of a
// run that reported success for it, and a run that met the other one's
// rewrite of an archive logs that as a failure of its own.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <sstream>

#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

constexpr int kArchives = 30;
constexpr int kMegabytesEach = 10;
constexpr int kRounds = 3;

// lib/book00.cbz ... with a document first and a stored entry of distinct
// random bytes; prints each archive's path and the CRC-32 of its pages.
std::map<std::string, std::string> MakeLibrary(const fs::path& folder) {
  const std::string script =
      "import os, sys, zipfile\n"
      "os.makedirs(sys.argv[1] + '/lib')\n"
      "for i in range(int(sys.argv[2])):\n"
      "    name = 'lib/book%02d.cbz' % i\n"
      "    with zipfile.ZipFile(sys.argv[1] + '/' + name, 'w') as z:\n"
      "        z.writestr('ComicInfo.xml', '<ComicInfo><Title>old</Title></ComicInfo>')\n"
      "        z.writestr('pages.bin', os.urandom(int(sys.argv[3]) << 20))\n"
      "        print(name, z.getinfo('pages.bin').CRC)\n";
  const RunResult made =
      RunPython(script, {folder.string(), std::to_string(kArchives), std::to_string(kMegabytesEach)});
  if (made.status != 0) throw std::runtime_error("python3 could not build the library: " + made.err);
  std::map<std::string, std::string> crc_of;
  std::istringstream lines(made.out);
  for (std::string name, crc; lines >> name >> crc;) crc_of[name] = crc;
  return crc_of;
}

// What Python's zipfile finds in each archive: "ok" or the first damaged
// entry, the names in order, the CRC-32 of the pages and the title.
std::map<std::string, std::string> ReadLibrary(const fs::path& folder) {
  const std::string script =
      "import glob, os, re, sys, zipfile\n"
      "os.chdir(sys.argv[1])\n"
      "for name in sorted(glob.glob('lib/*.cbz')):\n"
      "    try:\n"
      "        with zipfile.ZipFile(name) as z:\n"
      "            bad = z.testzip()\n"
      "            title = re.search(r'<Title>(.*?)</Title>', z.read('ComicInfo.xml').decode()).group(1)\n"
      "            print(name, 'ok' if bad is None else 'damaged:' + bad, ','.join(z.namelist()),\n"
      "                  z.getinfo('pages.bin').CRC, title)\n"
      "    except Exception as e:\n"
      "        print(name, 'unreadable:' + repr(e).replace(' ', '_'))\n";
  const RunResult read = RunPython(script, {folder.string()});
  if (read.status != 0) throw std::runtime_error("python3 could not read the library: " + read.err);
  std::map<std::string, std::string> found;
  std::istringstream lines(read.out);
  for (std::string line; std::getline(lines, line);)
    found[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
  return found;
}

struct LibraryRun {
  std::string title;
  std::optional<RunningProgram> process;
  RunResult result;
};

void Start(LibraryRun& run, const fs::path& folder) {
  run.process.emplace(std::vector<std::string>{VELTRANE_BIN, "--root", "lib", "--title", run.title},
                      LaunchOptions{.cwd = folder});
}

// Each archive's outcome in one run's log: "ok", the failure line, or what
// went wrong with the log itself.
std::map<std::string, std::string> Outcomes(const std::string& log) {
  std::map<std::string, std::string> outcome_of;
  std::string current;
  std::istringstream lines(MaskTimes(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("T : 파일 발견: ")) {
      current = line.substr(std::string("T : 파일 발견: ").size());
    } else if (line == "T : ComicInfo.xml 업데이트됨: " + current + " (경로: ComicInfo.xml)") {
      outcome_of[current] += outcome_of[current].empty() ? "ok" : " and then ok";
    } else if (line.starts_with("T : ZIP 파일 업데이트 오류: ")) {
      outcome_of[current] += (outcome_of[current].empty() ? "" : " and then ") + line.substr(4);
    }
  }
  return outcome_of;
}

// The failures a collision may give: the other run's temporary file is
// locked, or the other run replaced the archive while this one copied it.
bool IsCollision(const std::string& failure, const std::string& archive) {
  const std::string prefix = "ZIP 파일 업데이트 오류: " + archive;
  return failure.starts_with(prefix + ".tmp: another run is rewriting the archive") ||
         failure.starts_with(prefix + ": was replaced or changed by another program during the rewrite");
}

TEST(EndToEndTwoRuns, RunsStartedTogetherNeverDamageAnArchiveNorUndoReportedWork) {
  TempFolder tmp;
  const std::map<std::string, std::string> crc_of = MakeLibrary(tmp.path());
  ASSERT_EQ(crc_of.size(), static_cast<std::size_t>(kArchives));
  int collisions = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::array<LibraryRun, 2> runs;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      runs[i].title = std::string(1, static_cast<char>('A' + i)) + std::to_string(round);
    }
    for (LibraryRun& run : runs) Start(run, tmp.path());
    for (LibraryRun& run : runs) run.result = run.process->Wait();

    std::array<std::map<std::string, std::string>, 2> outcomes;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      outcomes[i] = Outcomes(runs[i].result.out);
      bool any_failure = false;
      for (const auto& [archive, outcome] : outcomes[i]) any_failure |= outcome != "ok";
      EXPECT_EQ(runs[i].result.status, any_failure ? 1 : 0) << runs[i].title;
      EXPECT_EQ(runs[i].result.err, "") << runs[i].title;
    }
    const std::map<std::string, std::string> found = ReadLibrary(tmp.path());
    ASSERT_EQ(found.size(), crc_of.size());
    for (const auto& [archive, crc] : crc_of) {
      SCOPED_TRACE(archive);
      std::map<std::string, std::string> outcome_by_title;
      for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string& outcome = outcomes[i][archive];
        outcome_by_title[runs[i].title] = outcome;
        if (outcome == "ok") continue;
        EXPECT_TRUE(IsCollision(outcome, archive)) << runs[i].title << ": " << outcome;
        ++collisions;
      }
      EXPECT_FALSE(outcome_by_title.begin()->second != "ok" && outcome_by_title.rbegin()->second != "ok")
          << "both runs failed";
      std::istringstream fields(found.at(archive));
      std::string verdict, names, pages_crc, title;
      fields >> verdict >> names >> pages_crc >> title;
      EXPECT_EQ(verdict, "ok");
      EXPECT_EQ(names, "pages.bin,ComicInfo.xml");
      EXPECT_EQ(pages_crc, crc);
      ASSERT_TRUE(outcome_by_title.contains(title)) << "the archive holds the title " << title;
      EXPECT_EQ(outcome_by_title[title], "ok")
          << "the archive holds the document of " << title << ", which did not report success";
      EXPECT_TRUE(UnzipTestPasses(tmp.path() / archive));
    }
    for (const auto& entry : fs::directory_iterator(tmp.path() / "lib")) {
      EXPECT_EQ(entry.path().extension(), ".cbz") << entry.path() << " was left behind";
    }
  }
  std::cout << "collisions logged over " << kRounds << " rounds: " << collisions << "\n";
}

}  // namespace
