// Values given by element name (--with NAME=VALUE, --omit NAME) through the
// real binary: written documents are read back by Python's zipfile and XML
// parser and, when xmllint is installed, validated against the schema.

#include <gtest/gtest.h>

#include <map>

#include "e2e_pages.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// The root's children of the archive's ComicInfo.xml as Python's XML parser
// reads them, "Name=text" one per line, in document order.
std::string ElementsReadBack(const fs::path& archive) {
  // Only direct children are listed, so attributes and deeper elements don't show. ElementTree
  // gives None as the text of an empty element; `or ""` turns that into "Name=".
  const RunResult read = RunPython(
      "import sys, zipfile, xml.etree.ElementTree as ET\n"
      "root = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read('ComicInfo.xml'))\n"
      "sys.stdout.write(''.join(f'{e.tag}={e.text or \"\"}\\n' for e in root))\n",
      {archive.string()});
  // On failure the text starts with "unreadable: " and carries Python's stderr, so a comparison
  // fails with the cause in view. A check that a name is absent would still pass on such text and
  // needs a check for something present beside it.
  return read.status == 0 ? read.out : "unreadable: " + read.err;
}

// `command -v` is a shell builtin, hence the detour through sh. It exits 0 when the name is found.
bool HaveXmllint() { return RunProgram({"sh", "-c", "command -v xmllint"}).status == 0; }

// xmllint's complaint about the document against the v2.1 schema; empty when it validates.
std::string SchemaComplaint(const std::string& document, const fs::path& folder) {
  // The file stays in the folder until the folder goes; a second call with the same folder
  // overwrites it.
  const fs::path file = folder / "document.xml";
  WriteFile(file, document);
  const RunResult run =
      RunProgram({"xmllint", "--noout", "--schema",
                  std::string(VELTRANE_TEST_DATA_DIR) + "/comicinfo-schema/ComicInfo-v2.1.xsd", file.string()});
  // The exit status decides, not the text: xmllint also writes to stderr when a document
  // validates, so returning run.err unconditionally would report a complaint about a valid one.
  return run.status == 0 ? "" : run.err;
}

// GoogleTest builds a new fixture object for each test, so every test has its own folder. Archives
// are made below it and commands run against it, which is why the tests can pass relative names
// such as "a.cbz".
class EndToEndElementValues : public ::testing::Test {
 protected:
  // Puts the usual pages plus the extra entries into an archive and returns its full path, while
  // the command line takes the relative name. A name with a folder in it, such as "lib/abc.cbz",
  // is used after the test has created that folder.
  fs::path Archive(const std::string& name, std::vector<Entry> extra = {}) {
    MakeZip(tmp_.path() / name, PagesAnd(extra));
    return tmp_.path() / name;
  }
  RunResult Run(const std::vector<std::string>& args) { return Veltrane(args, tmp_.path()); }
  // Takes the last entry without looking at its name, so it gives the document only where
  // ComicInfo.xml closes the archive. On an archive without one it would return whatever entry
  // comes last.
  std::string Document(const std::string& name) { return ReadZip(tmp_.path() / name).back().content; }
  TempFolder tmp_;
};

}  // namespace

TEST_F(EndToEndElementValues, UpdateSetsInSchemaOrderAndRemoves) {
  const fs::path archive = Archive("a.cbz", {{"ComicInfo.xml",
                                              "<ComicInfo>\n  <Title>T</Title>\n  <Count>-1</Count>\n"
                                              "  <Writer>W</Writer>\n  <Manga>Yes</Manga>\n</ComicInfo>"}});
  // Options come in neither schema order nor consistent case: "publisher" and "month" must still
  // end up as Publisher and Month. Manga replaces a stored value, Count is removed, most others
  // are new, and Title and Writer aren't mentioned and must survive.
  const RunResult run = Run({"--in",   "a.cbz",
                             "--with", "publisher=Daewon",
                             "--with", "Year=2024",
                             "--with", "month=3",
                             "--with", "LanguageISO=ko",
                             "--with", "Manga=YesAndRightToLeft",
                             "--with", "AgeRating=Teen",
                             "--with", "CommunityRating=4.5",
                             "--with", "GTIN=9788952700000",
                             "--with", "Summary=a & b <c>",
                             "--omit", "Count"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "T : 대상 파일: a.cbz\nT : comicinfo.xml 발견됨: a.cbz (경로: ComicInfo.xml)\n"
            "T : ComicInfo.xml 업데이트됨: a.cbz (경로: ComicInfo.xml)\n");
  const std::string document = Document("a.cbz");
  // New elements are slotted between the stored ones: Summary, Year and Month go between Title and
  // Writer, Publisher directly after Writer. The markup characters of the summary are escaped.
  EXPECT_EQ(document, kDeclaration +
                          "<ComicInfo>\n  <Title>T</Title>\n  <Summary>a &amp; b &lt;c&gt;</Summary>\n"
                          "  <Year>2024</Year>\n  <Month>3</Month>\n  <Writer>W</Writer>\n"
                          "  <Publisher>Daewon</Publisher>\n  <LanguageISO>ko</LanguageISO>\n"
                          "  <Manga>YesAndRightToLeft</Manga>\n  <AgeRating>Teen</AgeRating>\n"
                          "  <CommunityRating>4.5</CommunityRating>\n  <GTIN>9788952700000</GTIN>\n</ComicInfo>");
  // An independent parser must get the summary back as it was typed, which shows that it was
  // escaped exactly once.
  EXPECT_EQ(ElementsReadBack(archive),
            "Title=T\nSummary=a & b <c>\nYear=2024\nMonth=3\nWriter=W\nPublisher=Daewon\nLanguageISO=ko\n"
            "Manga=YesAndRightToLeft\nAgeRating=Teen\nCommunityRating=4.5\nGTIN=9788952700000\n");
  // Without xmllint the schema check is skipped silently; the exact comparison above still holds
  // the order.
  if (HaveXmllint()) {
    EXPECT_EQ(SchemaComplaint(document, tmp_.path()), "");
  }
  EXPECT_TRUE(UnzipTestPasses(archive));

  // The same command again finds every value in place: nothing is rewritten.
  const std::string bytes = ReadFile(archive);
  // Publisher already holds Daewon and Count is already gone, so neither option has anything left
  // to change.
  const RunResult again = Run({"--in", "a.cbz", "--with", "Publisher=Daewon", "--omit", "Count"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadFile(archive), bytes);
}

TEST_F(EndToEndElementValues, CreationLeavesOutWhatIsOmittedAndTakesWhatIsGiven) {
  struct Case {
    std::vector<std::string> options;
    std::string body;  // empty: no document is created
  };
  // A new document gets Manga "Yes" and Count "-1" unless told otherwise; the cases replace or
  // omit these defaults. In the third, the name "Book 2024" matches with 2024 as the captured
  // group, so $1 gives the year. Names given to --omit ignore case too, as "manga" shows.
  const Case cases[] = {
      {{"--with", "Manga=YesAndRightToLeft", "--omit", "Count", "--with", "Penciller=P"},
       "<Penciller>P</Penciller><Manga>YesAndRightToLeft</Manga>"},
      {{"--omit", "Manga", "--with", "Count=12", "--with", "Title=X"}, "<Title>X</Title><Count>12</Count>"},
      {{"--title", "T", "--with", "Year=<filename>:s/.*(\\d{4}).*/$1/", "--omit", "manga"},
       "<Title>T</Title><Year>2024</Year><Count>-1</Count>"},
      // Omitting alone, or transforming a stored text, gives nothing to create.
      {{"--omit", "Count"}, ""},
      {{"--with", "Genre=s/^/Drama/", "--omit", "Manga"}, ""},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so that the run meets an archive without a document whatever the
    // previous case wrote.
    const fs::path archive = Archive("Book 2024.cbz");
    const std::string before = ReadFile(archive);
    std::vector<std::string> args = {"--in", "Book 2024.cbz"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // Having nothing to create is no failure: the status is still 0, the log says that no document
    // was found, and the archive keeps its bytes. options[1] labels the case in a failure message,
    // so each case needs at least two strings.
    if (c.body.empty()) {
      EXPECT_EQ(ReadFile(archive), before) << c.options[1];
      EXPECT_EQ(run.out, "T : 대상 파일: Book 2024.cbz\nT : comicinfo.xml 없음: Book 2024.cbz\n");
    } else {
      EXPECT_EQ(Document("Book 2024.cbz"), Created(c.body)) << c.options[1];
    }
  }
}

TEST_F(EndToEndElementValues, ALiteralWithoutItsFormIsACommandLineError) {
  const fs::path archive = Archive("a.cbz", {{"ComicInfo.xml", "<ComicInfo><Title>T</Title></ComicInfo>"}});
  const std::string before = ReadFile(archive);
  // In the first case Year is valid and only Month is wrong, yet nothing may be written. The last
  // shows that "title" and --title are recognised as the same element despite the case.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--in", "a.cbz", "--with", "Year=2024", "--with", "Month=13"},
       "argument --with: Month '13' is not a whole number from 1 to 12"},
      {{"--in", "a.cbz", "--with", "Manga=yes"},
       "argument --with: Manga 'yes' is not one of: Unknown, No, Yes, YesAndRightToLeft"},
      {{"--in", "a.cbz", "--title", "T", "--with", "title=U"}, "argument --with: Title is also given by --title"},
  };
  for (const auto& c : cases) {
    const RunResult run = Run(c.args);
    // Status 2 marks a bad command line, as opposed to 1 for a run in which an archive failed. The
    // empty output shows that not even the line naming the target archive was printed.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.ends_with("veltrane: error: " + c.message + "\n")) << run.err;
    EXPECT_EQ(ReadFile(archive), before);
  }
}

// What only an expression makes wrong is known per archive: that archive
// fails with its own line and stays as it was, the others are written.
TEST_F(EndToEndElementValues, AValueAnExpressionMakesUnfitFailsThatArchiveAlone) {
  fs::create_directories(tmp_.path() / "lib");
  const fs::path good = Archive("lib/2024.cbz");
  const fs::path bad = Archive("lib/abc.cbz");
  // This archive already has a document, so the failure is covered for an update as well as for a
  // creation (abc.cbz).
  const fs::path tagged = Archive("lib/tagged.cbz", {{"ComicInfo.xml", "<ComicInfo><Month>5</Month></ComicInfo>"}});
  const std::string bad_before = ReadFile(bad);
  const std::string tagged_before = ReadFile(tagged);

  const RunResult run = Run({"--root", "lib", "--with", "Year=<filename>"});
  EXPECT_EQ(run.status, 1);
  // The file name without its extension is the value, here 2024. A created document has Manga
  // before Count.
  EXPECT_EQ(Document("lib/2024.cbz"), Created("<Year>2024</Year><Manga>Yes</Manga><Count>-1</Count>"));
  EXPECT_EQ(ReadFile(bad), bad_before);
  EXPECT_EQ(ReadFile(tagged), tagged_before);
  EXPECT_NE(run.err.find("veltrane: error: lib/abc.cbz: --with Year 'abc' is not a whole number from -2147483648 to "
                         "2147483647\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("veltrane: error: lib/tagged.cbz: --with Year 'tagged' is not a whole number"),
            std::string::npos)
      << run.err;

  // The same for an outcome of the stored text.
  const RunResult month = Run({"--in", "lib/tagged.cbz", "--with", "Month=s/5/13/"});
  // Without a source such as <filename>, the expression works on the stored text: 5 becomes 13,
  // beyond the 12 that Month allows.
  EXPECT_EQ(month.status, 1);
  EXPECT_EQ(month.err, "veltrane: error: lib/tagged.cbz: --with Month '13' is not a whole number from 1 to 12\n");
  EXPECT_EQ(ReadFile(tagged), tagged_before);

  // A fitting outcome of the same expression is written in place.
  const RunResult fixed = Run({"--in", "lib/tagged.cbz", "--with", "Month=s/5/12/"});
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  // The update changes Month alone; the Manga and Count defaults belong to creation and aren't
  // added here.
  EXPECT_EQ(Document("lib/tagged.cbz"), Created("<Month>12</Month>"));
}

TEST_F(EndToEndElementValues, AnInvalidExpressionEndsTheRunBeforeAnyArchive) {
  const fs::path archive = Archive("a.cbz");
  const std::string before = ReadFile(archive);
  // The pattern "(" is an unclosed group. Unlike an unfit literal, this ends with status 1 and a
  // message that names the archive.
  const RunResult run = Run({"--in", "a.cbz", "--with", "Genre=<filename>:s/(//"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("a.cbz: --with Genre: invalid expression 's/(//'"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(archive), before);
}

TEST_F(EndToEndElementValues, MetadataModeTakesTheValuesToo) {
  const fs::path archive = Archive("m.cbz", {{".metadata", R"({"galleryBlock":{"title":"G","language":"korean"}})"}});
  const RunResult run = Run({"--in", "m.cbz", "--metadata", "--with", "Publisher=P", "--omit", "LanguageISO"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string elements = ElementsReadBack(archive);
  // Checked first because the absence check below would also pass on text that couldn't be read.
  EXPECT_NE(elements.find("Publisher=P\n"), std::string::npos) << elements;
  EXPECT_EQ(elements.find("LanguageISO"), std::string::npos) << elements;
}

// Tags are written as creation writes them, so the same command a second
// time changes no archive of the library.
TEST(EndToEndTags, TheSameCommandTwiceChangesNothingTheSecondTime) {
  TempFolder tmp;
  fs::create_directories(tmp.path() / "lib");
  // Three starting points: no document, a document with other tags, and one that already holds the
  // wanted tags.
  MakeZip(tmp.path() / "lib/new.cbz", kPages);
  MakeZip(tmp.path() / "lib/old.cbz", PagesAnd({{"ComicInfo.xml",
                                                 "<ComicInfo><Tags>x</Tags><Title>T</Title>"
                                                 "</ComicInfo>"}}));
  MakeZip(tmp.path() / "lib/same.cbz", PagesAnd({{"ComicInfo.xml", kDeclaration + "<ComicInfo><Tags>ferry,mystery"
                                                                                  "</Tags><Title>T</Title>"
                                                                                  "</ComicInfo>"}}));
  const std::string same_before = ReadFile(tmp.path() / "lib/same.cbz");
  // The blanks around the tags are dropped, so "ferry, mystery " is stored as "ferry,mystery".
  // Comparing the raw argument with the stored text would find a difference on every run.
  const std::vector<std::string> command = {"--root", "lib", "--tags", "ferry, mystery "};
  ASSERT_EQ(Veltrane(command, tmp.path()).status, 0);
  EXPECT_EQ(ReadZip(tmp.path() / "lib/new.cbz").back().content,
            Created("<Tags>ferry,mystery</Tags><Manga>Yes</Manga><Count>-1</Count>"));
  // The old tags are replaced, not extended, and the element moves behind Title.
  EXPECT_EQ(ReadZip(tmp.path() / "lib/old.cbz").back().content, Created("<Title>T</Title><Tags>ferry,mystery</Tags>"));
  // Tags stands before Title here too, yet the archive keeps its bytes: with the value already in
  // place, element order alone is no reason to rewrite.
  EXPECT_EQ(ReadFile(tmp.path() / "lib/same.cbz"), same_before);

  std::map<std::string, std::string> after_first;
  for (const char* name : {"new.cbz", "old.cbz", "same.cbz"}) after_first[name] = ReadFile(tmp.path() / "lib" / name);
  const RunResult second = Veltrane(command, tmp.path());
  ASSERT_EQ(second.status, 0) << second.err;
  for (const auto& [name, bytes] : after_first) EXPECT_EQ(ReadFile(tmp.path() / "lib" / name), bytes) << name;
  // The log must not claim an update either.
  EXPECT_EQ(second.out.find("업데이트됨"), std::string::npos) << second.out;
}
