/*
 * Checks which names FlattenedNames gives to an archive's entries, without any zip file: EntriesOf
 * builds the entries in memory, and Flattened writes the result as one line of text to compare.
 * The entries have to be judged together, since a single clash of base names changes the names of
 * others as well. Names that cannot be made usable must raise a FailureError, and the last test
 * uses very long paths.
 */
#include "util/flatten/flattened_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "util/failure.h"
#include "util/zip/entry_name.h"

using test_support::Unhex;

namespace {

// The defaults let a bare {"a/1.jpg"} stand for a UTF-8 name of an ordinary file.
struct Name {
  std::string bytes;
  bool legacy = false;        // stored without flag bit 11
  bool apple_double = false;  // the content begins with the AppleDouble signature
};

std::vector<ZipEntry> EntriesOf(const std::vector<Name>& names) {
  std::vector<ZipEntry> entries;
  for (const Name& name : names) {
    ZipEntry entry;
    // An entry carries its name twice: the bytes as stored, and UTF-8 text. For a legacy name the
    // text is decoded from code page 437, so byte 0x82 stays 0x82 here but reads as é in `name`.
    // That is how it can clash with a UTF-8 é whose bytes differ.
    entry.stored_name = name.bytes;
    entry.name_from_code_page_437 = name.legacy;
    entry.name =
        name.legacy
            ? Cp437ToUtf8(std::span(reinterpret_cast<const unsigned char*>(name.bytes.data()), name.bytes.size()))
            : name.bytes;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// "index:name" of every kept entry, joined by ";".
std::string Flattened(const std::vector<Name>& names) {
  // The callback gets an index into the entries and uses it on `names`; this holds because
  // EntriesOf makes exactly one entry per name, in the same order.
  const std::vector<FlattenedName> flattened =
      FlattenedNames("book.cbz", EntriesOf(names), [&](std::size_t index) { return names[index].apple_double; });
  std::string text;
  for (const FlattenedName& entry : flattened) {
    // The index is the position in the source, so dropped entries leave gaps: "2:c.jpg;" says that
    // entries 0 and 1 are gone.
    text += std::to_string(entry.index) + ":" + entry.bytes + (entry.utf8 ? "" : "(legacy)") + ";";
  }
  return text;
}

TEST(FlattenedNames, NamesOfPagesAndDocuments) {
  struct Case {
    const char* what;
    std::vector<Name> names;
    std::string expected;
  };
  // One joiner serves all joined names of an archive. In the "passed over" case comicinfo/xml and
  // a/xml share the base name xml. Joined by " - " the first would equal an existing name, and by
  // "." it would be comicinfo.xml, the document's name but for case. That leaves "_", which a/xml
  // then takes too, as a_xml.
  const Case cases[] = {
      {"base names", {{"a/1.jpg"}, {"b\\2.jpg"}, {"3.jpg"}}, "0:1.jpg;1:2.jpg;2:3.jpg;"},
      {"folder entries dropped", {{"a/"}, {"a\\b\\"}, {"a/b/c.jpg"}}, "2:c.jpg;"},
      {"\"..\" and \".\" are joined with their folders",
       {{"a/.."}, {"b/."}, {"b/1.jpg"}},
       "0:a - ..;1:b - .;2:b - 1.jpg;"},
      {"a page named like the document in a folder",
       {{"ComicInfo.xml"}, {"scans/comicinfo.XML"}, {"scans/1.jpg"}},
       "0:ComicInfo.xml;1:scans - comicinfo.XML;2:scans - 1.jpg;"},
      {"the top-level document wins over an earlier one in a folder",
       {{"old/ComicInfo.xml"}, {"p/1.jpg"}, {"comicinfo.xml"}},
       "0:old - ComicInfo.xml;1:p - 1.jpg;2:comicinfo.xml;"},
      {"of two documents in folders, the first is the document",
       {{"a/ComicInfo.xml"}, {"b/ComicInfo.xml"}},
       "0:ComicInfo.xml;1:b - ComicInfo.xml;"},
      // " - " clashes with a top-level name, "." would name a page like
      // the document.
      {"joiners that would clash or make the document's name are passed over",
       {{"comicinfo/xml"}, {"ComicInfo.xml"}, {"comicinfo - xml"}, {"a/xml"}},
       "0:comicinfo_xml;1:ComicInfo.xml;2:comicinfo - xml;3:a_xml;"},
      {"AppleDouble files dropped, other ._ files kept",
       {{"__MACOSX/a/._1.jpg"}, {"a/._1.jpg", false, true}, {"a/._2.jpg"}, {"a/1.jpg"}, {"._", false, true}},
       "2:._2.jpg;3:1.jpg;4:._;"},
      {"legacy Shift-JIS names keep their second bytes",
       {{Unhex("642f955c8e862e6a7067"), true}, {Unhex("955c"), true}},
       "0:" + Unhex("955c8e862e6a7067") + "(legacy);1:" + Unhex("955c") + "(legacy);"},
      {"a legacy name clashing with a UTF-8 one is joined",
       {{"x/\xc3\xa9.jpg"}, {Unhex("792f822e6a7067"), true}},  // 0x82 is é in code page 437
       "0:x - \xc3\xa9.jpg;1:" + Unhex("79202d20822e6a7067") + "(legacy);"},
  };
  for (const Case& c : cases) EXPECT_EQ(Flattened(c.names), c.expected) << c.what;
}

TEST(FlattenedNames, NamesThatCannotBeMadeUsableAreRefused) {
  struct Case {
    const char* what;
    std::vector<Name> names;
    std::string detail_part;
  };
  // A top-level ".." or empty name has no folder to be joined with. In the last case x/1.jpg and
  // y/1.jpg rule out base names, and p/q.jpg meets an existing name under each joiner; the message
  // reports the clash of the base names.
  const Case cases[] = {
      {"a top-level \"..\"", {{".."}, {"a/1.jpg"}}, "\"..\" would be named \"..\""},
      {"a top-level empty name", {{""}, {"a/1.jpg"}}, "would be named \"\""},
      {"clashes under every joiner",
       {{"x/1.jpg"}, {"y/1.jpg"}, {"p/q.jpg"}, {"p - q.jpg"}, {"p.q.jpg"}, {"p_q.jpg"}},
       "\"x/1.jpg\" and \"y/1.jpg\" would both become \"1.jpg\""},
  };
  for (const Case& c : cases) {
    try {
      Flattened(c.names);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const FailureError& error) {
      EXPECT_EQ(error.failure().kind, FailureKind::kArchiveUnsafe) << c.what;
      EXPECT_EQ(error.failure().subject, "book.cbz") << c.what;
      EXPECT_NE(error.failure().detail.find(c.detail_part), std::string::npos)
          << c.what << ": " << error.failure().detail;
    }
  }
}

// One entry 32,000 folders deep and a thousand pages of a deep chapter: the
// names come out whole, in order, each page with its own.
TEST(FlattenedNames, DeepFoldersGiveTheirBaseNames) {
  std::string deep;
  // 32,000 times two bytes plus "cover.jpg" makes 64,009 bytes, which still fits the 16-bit name
  // length of a zip header.
  for (int i = 0; i < 32000; ++i) deep += "d/";
  std::vector<Name> names = {{deep + "cover.jpg"}};
  // The first 20,000 bytes are 10,000 whole folders, so each cut ends on a slash. The pages run
  // from 1000.jpg to 1999.jpg, all distinct, so no joining is needed.
  for (int i = 0; i < 1000; ++i) names.push_back({deep.substr(0, 20000) + std::to_string(1000 + i) + ".jpg"});
  const std::vector<FlattenedName> flattened =
      FlattenedNames("book.cbz", EntriesOf(names), [](std::size_t) { return false; });
  // Stops the test on a wrong count, since the loop below indexes `flattened` up to the size of
  // `names`.
  ASSERT_EQ(flattened.size(), names.size());
  EXPECT_EQ(flattened[0].bytes, "cover.jpg");
  for (std::size_t i = 1; i < names.size(); ++i) {
    EXPECT_EQ(flattened[i].index, i);
    // The cover takes position 0, so position i holds page 1000 + (i - 1): position 1 is 1000.jpg.
    EXPECT_EQ(flattened[i].bytes, std::to_string(999 + i) + ".jpg");
  }
}

}  // namespace
