/*
 * Checks how values in gallery JSON become the fields of GalleryMetadata. Small helpers wrap the
 * members under test in a whole document, Read parses and reads it, and ExpectRead compares the
 * fields with an Expected whose defaults stand for nothing found. Wrong kinds of value have two
 * outcomes: some raise kGalleryValue at once, others still return the fields but with
 * creation_error set. The last test covers the size limits.
 */
#include "comicinfo/gallery_metadata_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "comicinfo/gallery_metadata_json.h"
#include "support/raised_failure.h"

namespace {

GalleryMetadata Read(const std::string& json) { return ReadGalleryMetadata(ParseGalleryJson(json)); }

// The braces are closed here, so callers pass bare members: "title":0 becomes
// {"galleryBlock":{"title":0}}.
std::string Block(const std::string& members) { return R"({"galleryBlock":{)" + members + "}}"; }
std::string Info(const std::string& members) { return R"({"galleryInfo":{)" + members + "}}"; }

// A case names just the fields that differ from the defaults; the rest are still compared, so a
// value turning up where none is expected fails the test.
struct Expected {
  // Absent and empty are different results: in the finished document an absent title has no
  // element, an empty one has an empty element.
  std::optional<std::string> title{};
  std::optional<std::string> series{};
  std::string writer{};
  std::string language{};
  std::vector<std::string> tags{};
  std::string characters{};
  std::string teams{};
  std::size_t pages = 0;
  bool creation_fails = false;
};

void ExpectRead(const std::string& json, const Expected& expected) {
  SCOPED_TRACE(json);
  const GalleryMetadata got = Read(json);
  EXPECT_EQ(got.title, expected.title);
  EXPECT_EQ(got.series, expected.series);
  EXPECT_EQ(got.writer, expected.writer);
  EXPECT_EQ(got.language, expected.language);
  EXPECT_EQ(got.tags, expected.tags);
  EXPECT_EQ(got.characters, expected.characters);
  EXPECT_EQ(got.teams, expected.teams);
  EXPECT_EQ(got.page_count, expected.pages);
  EXPECT_EQ(got.creation_error.has_value(), expected.creation_fails) << got.creation_error.value_or("");
}

// Cycles through six kinds of element, so ListOf(24) holds four of each; the page count must not
// depend on the kind.
std::string ListOf(std::size_t count) {
  std::string list = "[";
  const char* kinds[] = {R"({"name":"p.jpg"})", "null", "1", R"("x")", "[]", "false"};
  for (std::size_t i = 0; i < count; ++i) {
    if (i) list += ',';
    list += kinds[i % 6];
  }
  list += ']';
  return list;
}

}  // namespace

TEST(ReadGalleryMetadata, KeysOfBothObjects) {
  const std::string full = R"j({"galleryBlock":{"title":"T (x)","artists":["A","B"],"series":["S1","S2"],
      "language":"Japanese","relatedTags":["t1"," t2 ",""],"groups":["G1","G2"],"id":7},
      "galleryInfo":{"characters":[{"character":"c1"},"c2",{"character":""},{"character":"c3"}],
      "files":[{},{},{}],"other":null},"unknown":[1]})j";
  // Tags are handed over as found, with their blanks and empty texts; the trimming shows in the
  // finished document.
  ExpectRead(full, {.title = "T (x)",
                    .series = "S1",
                    .writer = "A, B",
                    .language = "ja",
                    .tags = {"t1", " t2 ", ""},
                    .characters = "c1,c3",
                    .teams = "G1,G2",
                    .pages = 3});
  ExpectRead("{}", {});
  ExpectRead(R"({"galleryBlock":{},"galleryInfo":{}})", {});
  // An empty artist keeps its place between two separators, unlike an empty character name, which
  // is dropped.
  ExpectRead(Block(R"("artists":["A","","B"])"), {.writer = "A, , B"});
  ExpectRead(Block(R"("language":"korea")"), {.language = "ko"});
  ExpectRead(Block(R"("language":"N/A")"), {.language = "N/A"});
  ExpectRead(Block(R"("title":"first","title":"last")"), {.title = "last"});
  // The later galleryBlock replaces the earlier one whole, without merging, so the title a is
  // gone.
  ExpectRead(R"({"galleryBlock":{"title":"a"},"galleryBlock":{"artists":["b"]}})", {.writer = "b"});
  ExpectRead(Info(R"("files":)" + ListOf(24)), {.pages = 24});
  ExpectRead(Info(R"("files":[])"), {});
  // The length is needed because of the leading NUL: one byte for it and four for the emoji make
  // 5.
  ExpectRead(Block(R"("title":"\u0000\ud83d\ude00")"), {.title = std::string("\0\xF0\x9F\x98\x80", 5)});
}

TEST(ReadGalleryMetadata, TeamsFromGalleryInfoReplaceThoseOfGalleryBlock) {
  // Left open inside galleryInfo, so the cases add their own groups and the two closing braces.
  const std::string block = R"({"galleryBlock":{"groups":["G1","G2"]},"galleryInfo":{)";
  ExpectRead(block + "}}", {.teams = "G1,G2"});
  ExpectRead(block + R"("groups":[{"group":"H"}]}})", {.teams = "H"});
  // A list that is not empty replaces the block's groups even when none of its elements has a
  // usable group, which leaves no teams; an empty list, null or false falls back to G1,G2.
  ExpectRead(block + R"("groups":[{"name":"H"}]}})", {.teams = ""});
  ExpectRead(block + R"("groups":[{"group":null},"x",7,{"group":"H"},{"group":"I"}]}})", {.teams = "H,I"});
  ExpectRead(block + R"("groups":[]}})", {.teams = "G1,G2"});
  ExpectRead(block + R"("groups":null}})", {.teams = "G1,G2"});
  ExpectRead(block + R"("groups":false}})", {.teams = "G1,G2"});
  ExpectRead(block + R"("groups":"HI"}})", {.teams = ""});  // characters are no objects
}

TEST(ReadGalleryMetadata, FalseZeroAndEmptyValues) {
  // false and zero, -0.0 included, become empty text, while null and empty texts, lists and
  // objects count as absent. For series the first element alone decides, so the S after null is
  // not used.
  ExpectRead(Block(R"("title":false)"), {.title = ""});
  ExpectRead(Block(R"("title":0)"), {.title = ""});
  ExpectRead(Block(R"("title":-0.0)"), {.title = ""});
  ExpectRead(Block(R"("title":null)"), {});
  ExpectRead(Block(R"("title":"")"), {});
  ExpectRead(Block(R"("title":[])"), {});
  ExpectRead(Block(R"("title":{})"), {});
  ExpectRead(Block(R"("series":[false,"S"])"), {.series = ""});
  ExpectRead(Block(R"("series":[null,"S"])"), {});
  ExpectRead(Block(R"("series":["","S"])"), {});
  for (const char* empty : {"null", "false", "0", "\"\"", "[]", "{}"}) {
    const std::string e = empty;
    ExpectRead(Block(R"("artists":)" + e + R"(,"series":)" + e + R"(,"language":)" + e + R"(,"relatedTags":)" + e +
                     R"(,"groups":)" + e),
               {});
    ExpectRead(Info(R"("characters":)" + e + R"(,"groups":)" + e), {});
  }
  // null is left out because for files it is a conversion failure, tested below.
  for (const char* empty : {"false", "0", "\"\"", "{}"}) ExpectRead(Info(R"("files":)" + std::string(empty)), {});
}

TEST(ReadGalleryMetadata, TextsAndObjectsWhereListsAreExpected) {
  // A text is taken apart into its characters and an object into its keys, in the order of first
  // appearance. Characters are code points, not bytes: 가나 is six bytes but two writers.
  ExpectRead(Block(R"("artists":"abc")"), {.writer = "a, b, c"});
  ExpectRead(Block(R"("artists":"가나")"), {.writer = "\xEA\xB0\x80, \xEB\x82\x98"});
  ExpectRead(Block(R"("artists":{"b":1,"a":2,"b":3})"), {.writer = "b, a"});
  ExpectRead(Block(R"("series":"Sx")"), {.series = "S"});
  ExpectRead(Block(R"("relatedTags":"ab")"), {.tags = {"a", "b"}});
  ExpectRead(Block(R"("relatedTags":{"t":1})"), {.tags = {"t"}});
  ExpectRead(Block(R"("groups":"gh")"), {.teams = "g,h"});
  ExpectRead(Info(R"("files":"abc")"), {.pages = 3});
  ExpectRead(Info(R"("files":"😀é")"), {.pages = 2});
  ExpectRead(Info(R"("files":{"a":1,"b":2})"), {.pages = 2});
  // Character names are read from objects inside the list; the letters of a text and the keys of
  // an object are plain texts, so both forms yield nothing.
  ExpectRead(Info(R"("characters":"xyz")"), {});
  ExpectRead(Info(R"("characters":{"character":"c"})"), {});
}

TEST(ReadGalleryMetadata, ElementsOfOtherKinds) {
  // An empty text stays among the tags but drops out of the groups below. Groups turn other values
  // that are neither empty, false nor zero into their JSON text, so 1.5 and {"k":"v"} appear as
  // written.
  ExpectRead(Block(R"("relatedTags":[null,"a",false,0,[],{},""])"), {.tags = {"a", ""}});
  ExpectRead(Block(R"("groups":[1,true,false,0,null,"","g",[1,"x"],{"k":"v"},1.5,[],{}])"),
             {.teams = R"(1,true,false,0,g,[1,"x"],{"k":"v"},1.5)"});
  ExpectRead(Info(R"("characters":[{"character":[]},{"character":{}},{"character":null},{"x":"y"},{"character":"c"}])"),
             {.characters = "c"});
}

TEST(ReadGalleryMetadata, ValuesThatCreationCannotWrite) {
  // -0.5 is not zero, so it fails where -0.0 gave empty text, and [[]] is not empty because it
  // holds a list.
  for (const char* value : {"true", "5", "-0.5", "1e300", "[1]", R"({"a":1})", "[[]]"}) {
    const std::string v = value;
    ExpectRead(Block(R"("title":)" + v), {.creation_fails = true});
    ExpectRead(Block(R"("series":[)" + v + "]"), {.creation_fails = true});
    // The tag read before the failing one is still returned.
    ExpectRead(Block(R"("relatedTags":["a",)" + v + "]"), {.tags = {"a"}, .creation_fails = true});
  }
  ExpectRead(Block(R"("relatedTags":true)"), {.creation_fails = true});
  ExpectRead(Block(R"("relatedTags":3)"), {.creation_fails = true});
}

TEST(ReadGalleryMetadata, ConversionFailures) {
  // These raise instead of setting creation_error. Emptiness matters for characters: a character
  // of [] or {} was skipped above, but ["a"] or false stops the reading.
  const std::string cases[] = {
      "[]",
      "null",
      R"("x")",
      "1",
      "true",
      R"({"galleryBlock":null})",
      R"({"galleryBlock":[]})",
      R"({"galleryBlock":"x"})",
      R"({"galleryInfo":null})",
      R"({"galleryInfo":1})",
      R"({"galleryInfo":[{}]})",
      Info(R"("files":null)"),
      Info(R"("files":true)"),
      Info(R"("files":2)"),
      Block(R"("artists":[1])"),
      Block(R"("artists":["a",null])"),
      Block(R"("artists":[["a"]])"),
      Block(R"("artists":true)"),
      Block(R"("artists":3)"),
      Info(R"("characters":[{"character":1}])"),
      Info(R"("characters":[{"character":true}])"),
      Info(R"("characters":[{"character":false}])"),
      Info(R"("characters":[{"character":["a"]}])"),
      Info(R"("characters":true)"),
      Info(R"("characters":-1)"),
      Info(R"("groups":[{"group":2}])"),
      Info(R"("groups":[{"group":{"a":"b"}}])"),
      Info(R"("groups":true)"),
      Block(R"("series":{"a":1})"),
      Block(R"("series":true)"),
      Block(R"("series":7)"),
      Block(R"("language":1)"),
      Block(R"("language":true)"),
      Block(R"("language":["en"])"),
      Block(R"("language":{"a":1})"),
      Block(R"("groups":true)"),
      Block(R"("groups":4)"),
      // A conversion failure counts even when creation would fail as well.
      Block(R"("title":true,"artists":[1])"),
  };
  for (const auto& json : cases) {
    EXPECT_EQ(test_support::RaisedKind([&] { Read(json); }), FailureKind::kGalleryValue) << json;
  }
}

// The lists are bounded by the document that they would build, which must
// be readable back; they stop there as conversion failures.
TEST(ReadGalleryMetadata, ListsStopBeforeTheDocumentPassesWhatIsReadBack) {
  const auto pages = [](std::size_t count) {
    std::string files = R"("files":")";
    files.append(count, 'x');
    files += '"';
    return Info(files);
  };
  // 99984 is the last count accepted and 99985 the first refused; one letter of the text makes one
  // page.
  ExpectRead(pages(99984), {.pages = 99984});
  const auto too_many = test_support::RaisedFailure([&] { Read(pages(99985)); });
  ASSERT_TRUE(too_many.has_value());
  EXPECT_EQ(too_many->kind, FailureKind::kGalleryValue);
  EXPECT_NE(too_many->detail.find(" gives more than 99984 pages: the document would hold more than "),
            std::string::npos)
      << too_many->detail;
  // Sixteen names of 1 MiB each, with the separators between them, come to slightly more than 16
  // MiB.
  const std::string long_name(1 << 20, 'a');
  std::string artists = "[";
  for (int i = 0; i < 16; ++i) {
    artists += i ? ",\"" : "\"";
    artists += long_name;
    artists += '"';
  }
  EXPECT_EQ(test_support::RaisedKind([&] { Read(Block(R"("artists":)" + artists + "]")); }),
            FailureKind::kGalleryValue);
  // Ampersands count as written, five bytes each.
  EXPECT_EQ(test_support::RaisedKind([&] { Read(Block(R"("title":")" + std::string(4 << 20, '&') + "\"")); }),
            FailureKind::kGalleryValue);
  // 3 MiB of ampersands are written as 15 MiB and still fit, where 4 MiB would need 20 MiB. The
  // title itself comes back unescaped.
  ExpectRead(Block(R"("title":")" + std::string(3 << 20, '&') + "\""), {.title = std::string(3 << 20, '&')});
}
