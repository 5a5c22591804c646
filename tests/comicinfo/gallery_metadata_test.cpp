/*
 * Converts the metadata entry of real archives and compares both the returned document and the
 * lines logged to standard output. The tests build their archives in a temporary folder, run each
 * through one capturing helper, and check either the exact document or an empty one with a single
 * log line. The expected documents are put together by small builders, so the tables hold only the
 * content of the root. Between them the tests cover the mapping of fields, the choice of the
 * entry, faults in the metadata and faults in the archive itself.
 */
#include "comicinfo/gallery_metadata.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/archive_by_path.h"
#include "comicinfo/gallery_fixture.h"

using namespace gallery_test;

namespace {

// What one conversion leaves behind. An empty document means that nothing was produced, and the
// log then tells why.
struct Outcome {
  std::string document;
  std::vector<std::string> log;
};

// Omitted arguments reach the conversion as nullopt, which differs from an empty string: an empty
// count still gives an empty Count element, while an absent one gives none.
Outcome Convert(const fs::path& archive, const std::optional<std::string>& volume = std::nullopt,
                const std::optional<std::string>& number = std::nullopt,
                const std::optional<std::string>& count = std::nullopt) {
  // The capture must start before the conversion, because the messages are taken from standard
  // output. GoogleTest allows one such capture at a time, so it has to be ended by
  // GetCapturedStdout before the next call.
  testing::internal::CaptureStdout();
  Outcome outcome;
  outcome.document = MetadataToComicInfoXML(archive.string(), volume, number, count);
  outcome.log = LogMessages(testing::internal::GetCapturedStdout());
  return outcome;
}

// The root is written without line breaks around its content, so expected strings must match to
// the last space.
std::string Document(const std::string& root_content) {
  return kDeclaration + std::string("<ComicInfo>") + root_content + "</ComicInfo>";
}

// Images are numbered from 0, so Pages(2) holds Image 0 and Image 1. Pages(0) would give an empty
// Pages element, which is not what an empty file list produces; that row leaves Pages out.
std::string Pages(int count) {
  std::string pages = "<Pages>";
  for (int i = 0; i < count; ++i) pages += "<Page Type=\"Story\" Image=\"" + std::to_string(i) + "\" />";
  return pages + "</Pages>";
}

// Entries at odd positions are null: FilesList(3) gives an object, null and an object. The
// expected page count equals the whole length, which shows that an entry counts whatever it holds.
std::string FilesList(int count) {
  std::string list = "[";
  for (int i = 0; i < count; ++i) {
    list += i ? "," : "";
    list += i % 2 ? "null" : R"({"name":"p.jpg"})";
  }
  return list + "]";
}

}  // namespace

TEST(MetadataToComicInfoXML, DocumentsBuiltFromMetadata) {
  struct Case {
    std::string json;
    std::optional<std::string> volume, number, count;
    std::string content;  // the root's content in the expected document
  };
  // Packs several selection rules into one document: only the first series is used, tags are
  // trimmed and empty ones dropped, and characters count only as objects with a non-empty name, so
  // "c2" and the empty one are missing from "c1,c3".
  const std::string full = R"j({"galleryBlock":{"title":"Title (Extra)","artists":["A","B"],
      "series":["S1","S2"],"language":"Japanese","relatedTags":[" t1 ","","t2"],"groups":["G1","G2"]},
      "galleryInfo":{"characters":[{"character":"c1"},"c2",{"character":""},{"character":"c3"}],
      "files":[{"name":"01.jpg"},{"name":"02.jpg"}]}})j";
  // Several rows pin down easily confused neighbours. A number of "-1" is left out while a volume
  // of "-1" is written, and a count is taken as any text. False and 0 give an empty element, but
  // null gives none. Groups in galleryInfo replace those in galleryBlock even when they yield no
  // name. A string in place of a list is taken character by character, an object by its keys, and
  // of two equal keys the last one wins.
  const Case cases[] = {
      {full, "3", "4", "12",
       "<Title>Title (Extra)</Title><Series>S1</Series><Writer>A, B</Writer><Tags>t1,t2</Tags>"
       "<Characters>c1,c3</Characters><Teams>G1,G2</Teams><LanguageISO>ja</LanguageISO><Manga>Yes</Manga>"
       "<Volume>3</Volume><Number>4</Number><Count>12</Count>" +
           Pages(2)},
      {R"({"galleryBlock":{"title":"T"}})", {}, {}, {}, "<Title>T</Title><Manga>Yes</Manga>"},
      {"{}", "-1", "-1", "x", "<Manga>Yes</Manga><Volume>-1</Volume><Count>x</Count>"},
      {"{}", "", "", "", "<Manga>Yes</Manga><Count />"},
      {R"({"galleryInfo":{"files":)" + FilesList(24) + "}}", {}, {}, {}, "<Manga>Yes</Manga>" + Pages(24)},
      {R"({"galleryInfo":{"files":[]}})", {}, {}, {}, "<Manga>Yes</Manga>"},
      {R"({"galleryBlock":{"title":false,"series":[0]}})", {}, {}, {}, "<Title /><Series /><Manga>Yes</Manga>"},
      {R"({"galleryBlock":{"title":"T","series":[false],"artists":["W"]}})",
       {},
       {},
       {},
       "<Title>T</Title><Series /><Writer>W</Writer><Manga>Yes</Manga>"},
      {R"({"galleryBlock":{"title":"a</Title>b","series":[0]}})",
       {},
       {},
       {},
       "<Title>a&lt;/Title&gt;b</Title><Series /><Manga>Yes</Manga>"},
      {R"({"galleryBlock":{"title":0,"series":["S"]}})", {}, {}, {}, "<Title /><Series>S</Series><Manga>Yes</Manga>"},
      {R"({"galleryBlock":{"title":null,"series":[null],"language":null}})", {}, {}, {}, "<Manga>Yes</Manga>"},
      {R"({"galleryBlock":{"language":"N/A","relatedTags":[" ","\u3000"]}})",
       {},
       {},
       {},
       "<LanguageISO>N/A</LanguageISO><Manga>Yes</Manga>"},
      {R"({"galleryBlock":{"title":"A & B <C> \"q\""}})",
       {},
       {},
       {},
       "<Title>A &amp; B &lt;C&gt; \"q\"</Title><Manga>Yes</Manga>"},
      {R"({"galleryBlock":{"groups":["G1"]},"galleryInfo":{"groups":[{"name":"x"}]}})",
       {},
       {},
       {},
       "<Manga>Yes</Manga>"},
      {R"({"galleryBlock":{"groups":["G1"]},"galleryInfo":{"groups":[{"group":"H"}]}})",
       {},
       {},
       {},
       "<Teams>H</Teams><Manga>Yes</Manga>"},
      {R"({"galleryBlock":{"title":"한국어 제목","language":"korean","title":"마지막"}})",
       {},
       {},
       {},
       "<Title>마지막</Title><LanguageISO>ko</LanguageISO><Manga>Yes</Manga>"},
      {R"({"galleryBlock":{"artists":"abc","relatedTags":{"x":1,"y":2}}})",
       {},
       {},
       {},
       "<Writer>a, b, c</Writer><Tags>x,y</Tags><Manga>Yes</Manga>"},
  };
  TempFolder scratch;
  std::vector<ZipToMake> archives;
  for (const auto& c : cases) {
    // The name is built from the size before the entry is added, giving "0g.cbz", "1g.cbz" and so
    // on. Archives and cases therefore share an index, which the loop below relies on.
    archives.push_back(
        {scratch.path() / (std::to_string(archives.size()) + "g.cbz"), {{"01.jpg", "image"}, {".metadata", c.json}}});
  }
  WriteZips(archives);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.json);
    const Outcome outcome = Convert(archives[i].path, c.volume, c.number, c.count);
    EXPECT_EQ(outcome.document, Document(c.content));
    // The streamed message is evaluated only when the expectation fails, that is when the log has
    // a line, so front() is not called on an empty vector.
    EXPECT_TRUE(outcome.log.empty()) << outcome.log.front();
  }
}

TEST(MetadataToComicInfoXML, TakesTheFirstTopLevelEntryInAnyCase) {
  const std::string first = R"({"galleryBlock":{"title":"first"}})";
  const std::string second = R"({"galleryBlock":{"title":"second"}})";
  struct Case {
    Entries entries;
    std::string title;  // empty when nothing is found
  };
  // Archive order decides, not spelling: ".Metadata" wins over a later ".metadata". An entry in a
  // folder is passed over even when it comes first, and neither a longer name, a name without the
  // dot nor a folder entry called ".metadata/" counts.
  const Case cases[] = {
      {{{".METADATA", first}}, "first"},
      {{{".Metadata", first}, {".metadata", second}}, "first"},
      {{{"data/.metadata", second}, {"a.jpg", ""}, {".metaDATA", first}}, "first"},
      {{{"data/.metadata", first}}, ""},
      {{{".metadata.json", first}, {"metadata", first}, {".metadata/", ""}}, ""},
      {{}, ""},
  };
  TempFolder scratch;
  std::vector<ZipToMake> archives;
  for (const auto& c : cases) {
    // These archives are deflated, unlike those of the other tests, so the entry is also read
    // through decompression.
    archives.push_back({scratch.path() / (std::to_string(archives.size()) + "a.cbz"), c.entries, true});
  }
  WriteZips(archives);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const fs::path& archive = archives[i].path;
    // The archive without entries has no first name to show, so it needs its own label.
    SCOPED_TRACE(c.entries.empty() ? "no entries" : c.entries.front().first);
    const Outcome outcome = Convert(archive);
    if (c.title.empty()) {
      EXPECT_EQ(outcome.document, "");
      EXPECT_EQ(outcome.log, std::vector<std::string>{".metadata 파일을 찾을 수 없습니다: " + archive.string()});
    } else {
      EXPECT_EQ(outcome.document, Document("<Title>" + c.title + "</Title><Manga>Yes</Manga>"));
    }
  }
}

TEST(MetadataToComicInfoXML, FailuresLogOneLineAndGiveNothing) {
  const std::string unreadable = ".metadata 파일을 읽을 수 없습니다: ";
  const std::string json = "JSON 파싱 오류: ";
  const std::string conversion = ".metadata 변환 중 오류 발생: ";
  const std::string creation = "ComicInfo.xml 생성 중 오류 발생: ";
  struct Case {
    std::string metadata;
    std::string logged;  // the beginning of the one line logged
  };
  // The message depends on the stage that fails. Malformed JSON, including a leading UTF-8 mark,
  // is a parse error, but bytes that are not UTF-8 count as a conversion error. The UTF-16 row
  // gives its length of 6 explicitly because the literal contains zero bytes. Some wrong types
  // surface only while the XML is made: a number among the artists fails in conversion, one among
  // the tags in creation. U+0007 is valid in JSON but not allowed in XML 1.0.
  const Case cases[] = {
      {"", unreadable},
      {" \n\t ", json},
      {"\xEF\xBB\xBF{}", json},
      {"{\"galleryBlock\":{}", json},
      {"{} {}", json},
      {std::string("\xFF\xFE{\0}\0", 6), conversion},
      {"{\"galleryBlock\":{\"title\":\"caf\xE9\"}}", conversion},
      {"[]", conversion},
      {"null", conversion},
      {R"({"galleryBlock":null})", conversion},
      {R"({"galleryInfo":{"files":null}})", conversion},
      {R"({"galleryBlock":{"artists":["A",1]}})", conversion},
      {R"({"galleryInfo":{"characters":[{"character":7}]}})", conversion},
      {R"({"galleryBlock":{"title":5}})", creation},
      {R"({"galleryBlock":{"title":true,"series":["S"]}})", creation},
      {R"({"galleryBlock":{"series":[["S"]]}})", creation},
      {R"({"galleryBlock":{"relatedTags":["a",2]}})", creation},
      {R"({"galleryBlock":{"title":"bell\u0007"}})", creation},
  };
  TempFolder scratch;
  std::vector<ZipToMake> archives;
  for (const auto& c : cases) {
    archives.push_back({scratch.path() / (std::to_string(archives.size()) + "b.cbz"), {{".metadata", c.metadata}}});
  }
  WriteZips(archives);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].metadata);
    const std::string path = archives[i].path.string();
    // Volume, number and count are all given, to show that they do not lead to a partial document
    // when the metadata fails.
    const Outcome outcome = Convert(path, "1", "2", "3");
    EXPECT_EQ(outcome.document, "");
    // Stops the test here if the count is wrong, since the next line reads the first message.
    ASSERT_EQ(outcome.log.size(), 1u);
    const std::string& logged = outcome.log[0];
    EXPECT_TRUE(logged.starts_with(cases[i].logged)) << logged;
    // The three forms differ in what follows the beginning: the bare path for an unreadable entry,
    // some description for a creation error, and the path followed by a description for the rest.
    if (cases[i].logged == unreadable) {
      EXPECT_EQ(logged, unreadable + path);
    } else if (cases[i].logged == creation) {
      EXPECT_GT(logged.size(), creation.size()) << logged;
    } else {
      // The fault is described after the archive's name.
      EXPECT_TRUE(logged.substr(cases[i].logged.size()).starts_with(path + ": ")) << logged;
      // The 2 stands for the ": " after the path, so at least one character of description must
      // follow it.
      EXPECT_GT(logged.size(), cases[i].logged.size() + path.size() + 2) << logged;
    }
  }
}

TEST(MetadataToComicInfoXML, ArchivesThatCannotBeRead) {
  TempFolder scratch;
  const fs::path text_file = scratch.path() / "plain.cbz";
  WriteFile(text_file, "not a zip archive");
  const fs::path damaged = scratch.path() / "damaged.cbz";
  const std::string json = R"({"galleryBlock":{"title":"T"}})";
  WriteZip(damaged, {{".metadata", json}});
  std::string bytes = ReadFile(damaged);
  // Offset 5 is the second "l" of "galleryBlock", and flipping 0x20 makes it "L". The text is
  // still valid JSON of the same length, so only the checksum can reveal the change. Finding the
  // JSON in the archive's bytes works because WriteZip stores entries uncompressed by default.
  bytes[bytes.find(json) + 5] ^= 0x20;  // the stored content no longer matches its CRC-32
  WriteFile(damaged, bytes);
  // A folder bearing an archive's name is reported like a missing file, not as a damaged archive.
  fs::create_directory(scratch.path() / "folder.cbz");

  struct Case {
    fs::path path;
    std::string logged;
  };
  const Case cases[] = {
      {text_file, ".metadata 변환 중 오류 발생: "},
      {damaged, ".metadata 변환 중 오류 발생: "},
      {scratch.path() / "missing.cbz",
       ".metadata 파일을 찾을 수 없습니다: " + (scratch.path() / "missing.cbz").string()},
      {scratch.path() / "folder.cbz", ".metadata 파일을 찾을 수 없습니다: " + (scratch.path() / "folder.cbz").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome outcome = Convert(c.path);
    EXPECT_EQ(outcome.document, "");
    ASSERT_EQ(outcome.log.size(), 1u);
    EXPECT_TRUE(outcome.log[0].starts_with(c.logged)) << outcome.log[0];
    // Every message names the archive.
    EXPECT_NE(outcome.log[0].find(c.path.string()), std::string::npos) << outcome.log[0];
  }
}
