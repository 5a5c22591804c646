/*
 * Tests the steps that turn run options and an archive path into ComicInfo values and decide what
 * can be done with them. BuildComicInfoValues expands and checks the option texts; HasValues and
 * HasCreationValues then tell from its result whether an update or a new document has anything to
 * write. CountForCreation and FindComicInfoEntry work separately, on the count text and on a list
 * of entry names. No test makes an archive: the paths serve only as text to expand and as the
 * subject of failures. Nearly all cases stand in tables whose label or input is shown when a check
 * fails.
 */
#include "app/process_archive_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "util/failure.h"

namespace {
using Text = std::optional<std::string>;
using Names = std::vector<std::string>;
}  // namespace

// A text with n commas gives n + 1 pieces, so "a,,b," gives "a", "", "b" and "". An absent or
// empty option is the exception and gives none. Blanks around a piece stay, because trimming
// happens only when the tags are written.
TEST(BuildComicInfoValues, TagsCutAtEveryCommaCountUntouched) {
  struct Case {
    Text tags;
    std::vector<std::string> cut;
  };
  const Case cases[] = {
      {std::nullopt, {}}, {"", {}},
      {"a", {"a"}},       {"a, b ,c", {"a", " b ", "c"}},
      {",", {"", ""}},    {"a,,b,", {"a", "", "b", ""}},
      {" ", {" "}},       {"<filename>:s/a/b/", {"<filename>:s/a/b/"}},  // tags are never expanded
  };
  for (const auto& c : cases) {
    RunOptions args;
    args.info_tags = c.tags;
    EXPECT_EQ(BuildComicInfoValues(args, "dir/x.cbz").tags, c.cut) << c.tags.value_or("<absent>");
  }
  RunOptions args;
  // The blanks and the placeholder both come through as given: count is neither trimmed nor
  // expanded at this step.
  args.info_count = " <filename> ";
  EXPECT_EQ(BuildComicInfoValues(args, "dir/x.cbz").count, " <filename> ");
}

TEST(BuildComicInfoValues, TextsAreExpandedAgainstTheArchivePath) {
  RunOptions args;
  args.info_title = "<filename>";
  args.info_writer = "";
  args.info_series = "<currentfolder>";
  args.info_volume = "<parentfolder>";
  // <filename> gives "v012" without its extension, and the expression then takes off "v0", leaving
  // "12".
  args.info_number = "<filename>:s/^v0*//";
  const ComicInfoValues values = BuildComicInfoValues(args, "lib/Series A/v012.cbz");
  EXPECT_EQ(values.title, "v012");
  // An option given as empty stays an empty text, unlike the count below, which was never set and
  // has no value.
  EXPECT_EQ(values.writer, "");
  EXPECT_EQ(values.series, "Series A");
  EXPECT_EQ(values.volume, "lib");
  EXPECT_EQ(values.number, "12");
  EXPECT_FALSE(values.count.has_value());
}

// Every expression is checked while the values are built; the first invalid
// one, in the order title, author, series, volume, number, ends the run.
TEST(BuildComicInfoValues, InvalidExpressionEndsTheRunNamingTheOption) {
  struct Case {
    const char* label;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*set)(RunOptions&);
    std::string message;  // empty: no failure
  };
  // A prefix form starts with s/ and waits for the stored text; a suffix form follows a
  // placeholder and is applied during the build. Both are checked here. In "s/(/x/:s/q/z/" the
  // valid suffix is split off first, and what remains, "s/(/x/", is itself a prefix expression and
  // the one reported.
  const Case cases[] = {
      {"prefix title", [](RunOptions& a) { a.info_title = "s/ \\((제\\d+권\\)$//"; },
       "lib/v1.cbz: --title: invalid expression 's/ \\((제\\d+권\\)$//': pattern: missing closing parenthesis"},
      {"suffix number", [](RunOptions& a) { a.info_number = "<filename>:s/(\\d+/$1/"; },
       "lib/v1.cbz: --number: invalid expression 's/(\\d+/$1/': pattern: missing closing parenthesis"},
      {"suffix volume", [](RunOptions& a) { a.info_volume = "<filename>:s/v/\\q/"; },
       "lib/v1.cbz: --volume: invalid expression 's/v/\\q/': replacement: unknown escape \\q"},
      {"prefix author", [](RunOptions& a) { a.info_writer = "s/a/$1/"; },
       "lib/v1.cbz: --author: invalid expression 's/a/$1/': replacement: group 1 does not exist"},
      {"prefix series left by a suffix", [](RunOptions& a) { a.info_series = "s/(/x/:s/q/z/"; },
       "lib/v1.cbz: --series: invalid expression 's/(/x/': pattern: missing closing parenthesis"},
      {"title before author",
       [](RunOptions& a) {
         // Set before the title on purpose: the failure must follow the fixed order of the
         // options, not the order of assignment.
         a.info_writer = "s/(//";
         a.info_title = "s/[//";
       },
       "lib/v1.cbz: --title: invalid expression 's/[//': pattern: missing terminating ]"},
      // Volume and number are never resolved, so a prefix form there is text.
      {"prefix volume", [](RunOptions& a) { a.info_volume = "s/(/x/"; }, ""},
      {"tags and count are never expanded",
       [](RunOptions& a) {
         a.info_tags = "x:s/(/y/";
         a.info_count = "s/(//";
       },
       ""},
      {"valid expressions",
       [](RunOptions& a) {
         a.info_title = "s/^(\\w+\\s?)*$/Clean/";
         a.info_number = "<filename>:s/v//";
       },
       ""},
  };
  for (const auto& c : cases) {
    RunOptions args;
    c.set(args);
    try {
      BuildComicInfoValues(args, "lib/v1.cbz");
      // Reached only when nothing was thrown, which is right just for the cases with an empty
      // message.
      EXPECT_EQ(c.message, "") << c.label;
    } catch (const FailureError& error) {
      // An empty message would match the start of any text below, so an unexpected failure has to
      // be caught here.
      ASSERT_NE(c.message, "") << c.label << ": " << error.what();
      EXPECT_EQ(error.failure().kind, FailureKind::kInvalidOption) << c.label;
      EXPECT_EQ(error.failure().subject, "lib/v1.cbz") << c.label;
      // Searching backwards from position 0 can match only at the start, so this compares a
      // prefix. The expected messages may therefore leave out what follows, such as where in the
      // pattern the fault lies.
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
    }
  }
}

TEST(HasValues, EmptyCountsAsNotGivenBlankAsGiven) {
  struct Case {
    const char* label;
    ComicInfoValues values;
    bool present;
  };
  // Presence is decided without judging the content. A list with one empty tag counts, although
  // blank tags are not written later, and a number of -1 counts, although the overrides skip it.
  const Case cases[] = {
      {"nothing", {}, false},
      {"all empty", {.title = "", .writer = "", .series = "", .volume = "", .number = "", .count = ""}, false},
      {"blank title", {.title = " "}, true},
      {"writer", {.writer = "w"}, true},
      {"series", {.series = "s"}, true},
      {"volume 0", {.volume = "0"}, true},
      {"number -1", {.number = "-1"}, true},
      {"one empty tag", {.tags = {""}}, true},
      {"count 0", {.count = "0"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(HasValues(c.values), c.present) << c.label;
}

TEST(FindComicInfoEntry, TheTopLevelDocumentFirstThenTheFirstInAnyFolder) {
  struct Case {
    Names names;
    std::optional<std::size_t> found;
  };
  // At the top level the exact spelling wins, so index 2 is taken over the "comicinfo.xml" at 0,
  // and the first of two equal names is used. Any top-level spelling comes before one in a folder;
  // among folders the first in the list wins, whatever its letter case. A name ending in a slash
  // is a folder and never matches.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"001.jpg", "ComicInfo.xml"}, 1},
      {{"sub/deeper/COMICINFO.XML", "comicinfo.xml"}, 1},
      {{"comicinfo.xml", "sub/ComicInfo.xml", "ComicInfo.xml", "ComicInfo.xml"}, 2},
      {{"sub/ComicInfo.xml", "COMICINFO.XML", "comicinfo.xml"}, 1},
      {{"b/comicinfo.xml", "a/ComicInfo.xml"}, 0},
      {{"comicinfo.xml/", "ComicInfo.xml.bak", "my comicinfo.xml"}, std::nullopt},
      {{"dir\\ComicInfo.xml"}, std::nullopt},  // a backslash does not separate folders
      {{"a/comicInfo.Xml"}, 0},
      {{"comic\xC4\xB0nfo.xml"}, std::nullopt},  // capital I with dot above
  };
  for (const auto& c : cases) {
    // front() on an empty list is undefined, hence the check.
    EXPECT_EQ(FindComicInfoEntry(c.names), c.found) << (c.names.empty() ? "" : c.names.front());
  }
}

TEST(CountForCreation, PlainDecimalOfAnyIntegerElseFailure) {
  struct Case {
    Text count;
    const char* written;  // nullptr when the text is no integer
  };
  // An absent count becomes "-1", but an empty or blank one is a failure. Signs and leading zeros
  // are normalised, so "+007" gives "7" and "-0" gives "0". Surrounding white space goes,
  // including the no-break space written as C2 A0. The 30-digit values show that no fixed-width
  // integer limits the range.
  const Case cases[] = {
      {std::nullopt, "-1"},
      {"12", "12"},
      {"0", "0"},
      {"-0", "0"},
      {"+007", "7"},
      {" \t42\xC2\xA0\n", "42"},
      {"-3", "-3"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-000123456789012345678901234567890", "-123456789012345678901234567890"},
      {"", nullptr},
      {"  ", nullptr},
      {"+", nullptr},
      {"+-1", nullptr},
      {"1 2", nullptr},
      {"1.0", nullptr},
      {"x", nullptr},
      {"0x10", nullptr},
  };
  for (const auto& c : cases) {
    const std::string shown = c.count.value_or("<absent>");
    if (c.written != nullptr) {
      EXPECT_EQ(CountForCreation(c.count, "a.cbz"), c.written) << shown;
    } else {
      try {
        CountForCreation(c.count, "lib/a.cbz");
        // Without this a call that returned normally would pass unnoticed.
        ADD_FAILURE() << "no failure for " << shown;
      } catch (const FailureError& error) {
        EXPECT_EQ(error.failure().kind, FailureKind::kInvalidOption) << shown;
        // Reading *c.count is valid because the one row with an absent count expects a result and
        // never gets here.
        EXPECT_EQ(error.what(), "lib/a.cbz: --count '" + *c.count + "' is not an integer") << shown;
      }
    }
  }
}

// An update takes every value and every omission; a new document only what
// does not need a stored text to transform.
TEST(HasCreationValues, TransformsAndOmissionsGiveANewDocumentNothing) {
  struct Case {
    const char* what;
    void (*set)(RunOptions&);
    bool update, creation;
  };
  const Case cases[] = {
      {"nothing", [](RunOptions&) {}, false, false},
      {"a bare title expression", [](RunOptions& o) { o.info_title = "s/a/b/"; }, true, false},
      {"a bare author expression", [](RunOptions& o) { o.info_writer = "s/^/x/"; }, true, false},
      {"an expanded title", [](RunOptions& o) { o.info_title = "<filename>:s/a/b/"; }, true, true},
      {"a bare expression beside a series",
       [](RunOptions& o) {
         // Creation is possible through the series alone; the bare expression still adds nothing
         // to a new document.
         o.info_title = "s/a/b/";
         o.info_series = "S";
       },
       true, true},
      {"an element's bare expression",
       [](RunOptions& o) {
         o.info_with = {{"Genre", "s/x/y/"}};
       },
       true, false},
      {"an element's value",
       [](RunOptions& o) {
         o.info_with = {{"Genre", "<currentfolder>"}};
       },
       true, true},
      {"an element's empty expansion",
       [](RunOptions& o) {
         // The path "lib/Drama/book" has no extension, so <ext> expands to an empty text, which
         // counts as not given even for an update.
         o.info_with = {{"Genre", "<ext>"}};
       },
       false, false},
      {"an omission", [](RunOptions& o) { o.info_omit = {"Count"}; }, true, false},
  };
  for (const auto& c : cases) {
    RunOptions args;
    c.set(args);
    const ComicInfoValues values = BuildComicInfoValues(args, "lib/Drama/book");
    EXPECT_EQ(HasValues(values), c.update) << c.what;
    EXPECT_EQ(HasCreationValues(values), c.creation) << c.what;
  }
}
