// Hostile documents and gallery metadata through the real binary: each run
// must end in a bounded time and memory with a clear line, the archive left
// byte for byte. Time is the child's processor time and memory its peak
// resident size, both from wait4, so that a loaded machine does not count.

#include <gtest/gtest.h>

#include "support/build_kind.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

constexpr double kMaxSeconds = 2.0;
constexpr long kMaxResidentKiB = 256 * 1024;

// Time and memory are the release build's: the sanitized binary runs several
// times slower and keeps shadow memory, so there only the outcome is checked;
// an unoptimised build (Debug, coverage) is held to the memory bound only.
void ExpectWithinBounds(const RunResult& run) {
  if (kSanitized) return;
  if (kOptimized) {
    EXPECT_LT(run.cpu_seconds, kMaxSeconds) << run.wall_seconds << " s on the clock";
  }
  EXPECT_LT(run.max_resident_kib, kMaxResidentKiB);
}

// Builds a deflated archive whose entries' contents are Python expressions
// (bytes), so that a large hostile document makes a small archive.
void MakeZipFromPython(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
  script += "z.writestr('p1.jpg', b'\\xff\\xd8 page')\n";
  for (const auto& [name, expression] : entries) {
    script += "z.writestr(" + std::string("'") + name + "', " + expression + ")\n";
  }
  script += "z.close()\n";
  const RunResult made = RunPython(script, {path.string()});
  if (made.status != 0) throw std::runtime_error("python3 could not build " + path.string() + ": " + made.err);
}

struct HostileCase {
  const char* label;
  const char* entry;       // "ComicInfo.xml" or ".metadata"
  std::string expression;  // the entry's content, a Python bytes expression
  std::vector<std::string> options;
  std::string expected_line;  // a line of standard output that must appear, time masked
};

// The entity bomb: one entity of 70 empty elements, used 87,000 times.
std::string ElementBomb() {
  return "b\"<!DOCTYPE ComicInfo [<!ENTITY e '\" + b'<a/>' * 70 + b\"'>]><ComicInfo>\" + b'&e;' * 87000 + "
         "b'</ComicInfo>'";
}

// Entities that expand into text, nested ten times sixteen-fold.
std::string TextBomb() {
  std::string expression = "b\"<!DOCTYPE ComicInfo [<!ENTITY t0 '\" + b'x' * 6000 + b\"'>";
  for (int level = 1; level <= 10; ++level) {
    expression += "<!ENTITY t" + std::to_string(level) + " '\" + b'&t" + std::to_string(level - 1) + ";' * 16 + b\"'>";
  }
  return expression + "]><ComicInfo><Title>&t10;</Title></ComicInfo>\"";
}

// A chain of entities each referring to the one before: the parser expands
// such a chain by recursion.
std::string EntityChain() {
  return "b'<!DOCTYPE ComicInfo [<!ENTITY e0 \"x\">' + b''.join(b'<!ENTITY e%d \"&e%d;\">' % (i, i - 1) "
         "for i in range(1, 60000)) + b']><ComicInfo><Title>&e59999;</Title></ComicInfo>'";
}

const std::string kParseFailure = "T : XML 파싱 오류: *";
const std::string kMetadataFailure = "T : ComicInfo.xml 생성 실패: a.cbz";

std::vector<HostileCase> HostileCases() {
  return {
      {"entity of 70 elements used 87,000 times",
       "ComicInfo.xml",
       ElementBomb(),
       {"--title", "New"},
       "T : XML 파싱 오류: a.cbz: ComicInfo.xml: the document holds more than 100000 elements: *"},
      {"15 MiB of empty elements",
       "ComicInfo.xml",
       "b'<ComicInfo>' + b'<a/>' * (15 * 262144) + b'</ComicInfo>'",
       {"--title", "New"},
       "T : XML 파싱 오류: a.cbz: ComicInfo.xml: the document holds more than 100000 elements: *"},
      {"2.2 million nested levels",
       "ComicInfo.xml",
       "b'<a>' * 2200000 + b'</a>' * 2200000",
       {"--title", "New"},
       "T : XML 파싱 오류: a.cbz: ComicInfo.xml: the document holds more than 100000 elements: *"},
      {"entities expanding into text", "ComicInfo.xml", TextBomb(), {"--title", "New"}, kParseFailure},
      {"60,000 entities nested in a chain",
       "ComicInfo.xml",
       EntityChain(),
       {"--title", "New"},
       "T : XML 파싱 오류: a.cbz: ComicInfo.xml: entity &*"},
      {"ten thousand elements of thirty attributes",
       "ComicInfo.xml",
       "b'<ComicInfo>' + (b'<p' + b''.join(b' a%d=\"\"' % i for i in range(30)) + b'/>') * 10000 + "
       "b'</ComicInfo>'",
       {"--title", "New"},
       "T : XML 파싱 오류: a.cbz: ComicInfo.xml: the document holds more than 200000 attributes: *"},
      {"one start tag of 1.6 million attributes",
       "ComicInfo.xml",
       "b'<ComicInfo' + b''.join(b' %x=\"\"' % (i + 0xa00000) for i in range(1600000)) + b'/>'",
       {"--title", "New"},
       "T : XML 파싱 오류: a.cbz: ComicInfo.xml: a start tag holds more than 200000 attributes: line 1"},
      {"an element and attribute name of 16 MiB",
       "ComicInfo.xml",
       "b\"<!DOCTYPE a [<!ENTITY n 'x\" + b'y' * 200000 + b\"'>]><a>\" + b'&n;' * 90 + b'</a>'",
       {"--title", "New"},
       kParseFailure},
      {"repair of 4 MiB of bare ampersands",
       "ComicInfo.xml",
       "b'<ComicInfo><Title>' + b'&' * (4 << 20) + b'</Title></ComicInfo>'",
       {"--fix-xml"},
       "T : Cannot fix 4194304 unescaped & character(s): the repaired document would take *"},
      {"entities expanding into 4 MiB of ampersands to write back",
       "ComicInfo.xml",
       "b\"<!DOCTYPE ComicInfo [<!ENTITY a '\" + b'&#38;#38;' * 4096 + b\"'>]><ComicInfo><Title>\" + b'&a;' * 1024 + "
       "b'</Title></ComicInfo>'",
       {"--series", "S"},
       "T : ComicInfo.xml 수정 중 오류 발생: the document would take more than 16777216 bytes*"},
      {"files given as a text of 2M characters",
       ".metadata",
       "b'{\"galleryInfo\":{\"files\":\"' + b'x' * (2 << 20) + b'\"}}'",
       {"--metadata"},
       "T : .metadata 변환 중 오류 발생: a.cbz: galleryInfo.files gives more than 99984 pages*"},
      {"files given as a list of 2M elements",
       ".metadata",
       "b'{\"galleryInfo\":{\"files\":[' + b','.join([b'0'] * (2 << 20)) + b']}}'",
       {"--metadata"},
       "T : .metadata 변환 중 오류 발생: a.cbz: *"},
      {"artists given as a text of 8M characters",
       ".metadata",
       "b'{\"galleryBlock\":{\"artists\":\"' + b'a' * (8 << 20) + b'\"}}'",
       {"--metadata"},
       "T : .metadata 변환 중 오류 발생: a.cbz: galleryBlock.artists: the document would take more than *"},
      {"tags given as 3M empty texts",
       ".metadata",
       "b'{\"galleryBlock\":{\"relatedTags\":[' + b','.join([b'\"\"'] * (3 << 20)) + b']}}'",
       {"--metadata"},
       "T : .metadata 변환 중 오류 발생: a.cbz: *"},
      {"a title from .metadata doubled by the expression beyond what is read back",
       ".metadata",
       "b'{\"galleryBlock\":{\"title\":\"' + b'&' * (2 << 20) + b'\"}}'",
       {"--metadata", "--title", "s/^(.*)$/$1$1/"},
       "T : .metadata 처리 중 오류 발생: a.cbz: the document would take more than 16777216 bytes*"},
      {"windows-1252 document holding the undefined byte 0x81",
       "ComicInfo.xml",
       "b\"<?xml version='1.0' encoding='windows-1252'?><ComicInfo><Title>\\x81</Title></ComicInfo>\"",
       {"--title", "New"},
       kParseFailure},
  };
}

}  // namespace

TEST(EndToEndHostileDocuments, EndBoundedWithAClearLineAndTheArchiveUnchanged) {
  for (const auto& c : HostileCases()) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    const fs::path archive = folder.path() / "a.cbz";
    MakeZipFromPython(archive, {{c.entry, c.expression}});
    const std::string before = ReadFile(archive);
    const RunResult run = Veltrane(
        [&] {
          std::vector<std::string> args = {"--in", "a.cbz"};
          args.insert(args.end(), c.options.begin(), c.options.end());
          return args;
        }(),
        folder.path());
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    std::istringstream lines(run.out);
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
      if (LinesMatch(line + "\n", {c.expected_line})) found = true;
    }
    EXPECT_TRUE(found) << "expected " << c.expected_line << " in\n" << run.out.substr(0, 2000);
    EXPECT_TRUE(ReadFile(archive) == before) << "the archive changed";
    EXPECT_FALSE(fs::exists(folder.path() / "a.cbz.tmp"));
    ExpectWithinBounds(run);
  }
}

// An object of a million keys, every one of them of no use to the mapping,
// beside the keys that are: it is read in linear time and the document built.
TEST(EndToEndHostileDocuments, MetadataWithAMillionKeysIsReadQuickly) {
  TempFolder folder;
  const fs::path archive = folder.path() / "a.cbz";
  MakeZipFromPython(archive, {{".metadata",
                               "b'{' + b','.join(b'\"%x\":0' % i for i in range(1000000)) + "
                               "b',\"galleryBlock\":{\"title\":\"T\",\"artists\":{' + "
                               "b','.join(b'\"a%06d\":0' % i for i in range(3)) + b'}}}'"}});
  const RunResult run = Veltrane({"--in", "a.cbz", "--metadata"}, folder.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("T : ComicInfo.xml이 CBZ에 추가됨: a.cbz"), std::string::npos) << run.out;
  const auto entries = ReadZip(archive);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().name, "ComicInfo.xml");
  EXPECT_TRUE(entries.back().content ==
              "<?xml version='1.0' encoding='utf-8'?>\n<ComicInfo><Title>T</Title>"
              "<Writer>a000000, a000001, a000002</Writer><Manga>Yes</Manga></ComicInfo>");
  ExpectWithinBounds(run);
}

// Allocation failures end the run as an unhandled failure: exit status 1
// and one line on standard error, never an abort.
TEST(EndToEndHostileDocuments, RunningOutOfMemoryEndsTheRunWithALine) {
  TempFolder folder;
  const fs::path archive = folder.path() / "a.cbz";
  // Within every bound, but some 100 MiB of tree, text and output.
  MakeZipFromPython(archive, {{"ComicInfo.xml",
                               "b'<ComicInfo>' + b'<a>' + b'x' * (15 << 20) + b'</a>' + "
                               "b'<b/>' * 90000 + b'</ComicInfo>'"}});
  const std::string before = ReadFile(archive);
  const RunResult unlimited = Veltrane({"--in", "a.cbz", "--print", "--title", "T"}, folder.path());
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  // A document near every bound is accepted within the same time and memory.
  ExpectWithinBounds(unlimited);
  if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator aborts when address space runs out";
  // Room for the program and its libraries, not for the document's work.
  const RunResult run =
      Veltrane({"--in", "a.cbz", "--title", "T"}, {.cwd = folder.path(), .address_space_limit = 96ull << 20});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find(": error: "), std::string::npos) << run.err;
  EXPECT_TRUE(ReadFile(archive) == before);
  EXPECT_FALSE(fs::exists(folder.path() / "a.cbz.tmp"));
}
