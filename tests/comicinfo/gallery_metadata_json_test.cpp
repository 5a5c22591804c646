/*
 * Pins down how gallery JSON text is checked and parsed. One table passes bytes to
 * CheckStrictUtf8, the other tests pass text to ParseGalleryJson, with or without a selection of
 * members to keep. Accepted text is judged by the dumped value or by its members, refused text by
 * the failure kind and, for some cases, the exact detail. The encoding check and the parser are
 * called separately here, so a byte-order mark can pass the first and still be refused by the
 * second.
 */
#include "comicinfo/gallery_metadata_json.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "support/raised_failure.h"

using test_support::RaisedFailure;
using test_support::RaisedKind;

TEST(ParseGalleryJson, RefusedTexts) {
  // The brackets balance, so depth is the one thing wrong: with the limit of 512 this is 513
  // opening and 513 closing brackets.
  const std::string deep = std::string(kMaxGalleryJsonDepth + 1, '[') + std::string(kMaxGalleryJsonDepth + 1, ']');
  // Texts with a NUL are built with an explicit length, since a plain literal would end at the
  // NUL: std::string("{}\0x", 4) keeps all four bytes.
  const std::string cases[] = {
      "",
      " ",
      " \n\t\r ",
      "\xEF\xBB\xBF{}",
      "\xEF\xBB\xBF",
      "{} x",
      "{}{}",
      std::string("{}\0x", 4),
      std::string("\0", 1),
      "NaN",
      "[Infinity]",
      "-Infinity",
      "{'a':1}",
      R"({"a":1,})",
      "[1,]",
      "1e400",
      R"("\ud800")",
      "\"a\tb\"",
      "01",
      "{\"a\"}",
      deep,
      std::string("{}\0", 3),
  };
  for (const auto& text : cases) {
    EXPECT_EQ(RaisedKind([&] { ParseGalleryJson(text); }), FailureKind::kGalleryJson) << text;
  }
  // The reader's own places, and ours in its words.
  const struct {
    std::string text;
    std::string detail;
  } told[] = {
      {"\xEF\xBB\xBF{}", "parse error at line 1, column 1: unexpected byte-order mark"},
      {std::string("{}\0x", 4), "parse error at byte offset 2: unexpected NUL character"},
      {deep, "parse error: nesting deeper than 512 levels"},
  };
  // The kind was checked above; here the wording is fixed too. The offset counts bytes from zero,
  // so the NUL in {}\0x is at 2.
  for (const auto& c : told) {
    const auto failure = RaisedFailure([&] { ParseGalleryJson(c.text); });
    ASSERT_TRUE(failure.has_value()) << c.detail;
    EXPECT_EQ(failure->subject, "");
    EXPECT_EQ(failure->detail, c.detail);
  }
}

TEST(ParseGalleryJson, AcceptedTexts) {
  // Exactly the limit, 512 levels, still parses; one level more is the refused case above.
  const std::string deep = std::string(kMaxGalleryJsonDepth, '[') + std::string(kMaxGalleryJsonDepth, ']');
  const std::string cases[] = {
      "{}", " \n{}\n ", "[]", "null", "0", R"("\ud83d\ude00")", R"({"a":1,"a":2})", deep, "-0.0", "1e308",
  };
  for (const auto& text : cases) EXPECT_NO_THROW(ParseGalleryJson(text)) << text;
  // A repeated key is not an error: a stays ahead of b but holds 3 instead of 1.
  EXPECT_EQ(ParseGalleryJson(R"({"a":1,"b":2,"a":3})").dump(), R"({"a":3,"b":2})");
}

TEST(CheckStrictUtf8, WellAndIllFormedBytes) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"{\"a\":\"\xED\x95\x9C\"}", true},  // 한
      {"\xF0\x9F\x98\x80", true},          // U+1F600
      {"\xEF\xBB\xBF{}", true},            // a byte-order mark is UTF-8; the JSON reader refuses it
      {std::string("a\0b", 3), true},
      {"\xFF", false},
      {"\xFF\xFE{\x00}\x00", false},  // UTF-16 with a byte-order mark
      {"\xC0\xAF", false},            // overlong "/"
      {"\xE0\x80\xAF", false},        // overlong "/"
      {"\xED\xA0\x80", false},        // surrogate U+D800
      {"\xF4\x90\x80\x80", false},    // above U+10FFFF
      {"\xE4\xB8", false},            // cut short
      {"abc\x80", false},             // lone continuation byte
      {"\xC3\xA9\xE9", false},        // é, then Latin-1 é
  };
  for (const auto& c : cases) {
    if (c.valid) {
      EXPECT_NO_THROW(CheckStrictUtf8(c.bytes)) << c.bytes;
    } else {
      EXPECT_EQ(RaisedKind([&] { CheckStrictUtf8(c.bytes); }), FailureKind::kGalleryEncoding) << c.bytes;
    }
  }
}

TEST(ParseGalleryJson, SelectionKeepsOnlyTheNamedMembers) {
  // s keeps its k with whatever lies under it; t names no inner members, so an object there comes
  // back as {} while a plain value is kept as it is.
  const GalleryJsonSelection selection{.members = {{"s", {"k"}}, {"t", {}}}};
  struct Case {
    std::string text;
    std::string kept;
  };
  const Case cases[] = {
      {R"({"x":1,"s":{"k":[1,{"a":2}],"j":3},"t":{"k":1}})", R"({"s":{"k":[1,{"a":2}]},"t":{}})"},
      {R"({"s":[1,2],"t":"v"})", R"({"s":[],"t":"v"})"},
      {R"([{"s":1}])", "[]"},
      {R"("text")", R"("text")"},
      // A repeated member keeps its first place and takes its last value.
      {R"({"s":{"k":1,"j":0,"k":{"z":2}},"s2":0,"t":1,"s":{"k":3}})", R"({"s":{"k":3},"t":1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseGalleryJson(c.text, selection).dump(), c.kept) << c.text;
}

TEST(ParseGalleryJson, RepeatedKeysAmongManyKeepTheirFirstPlace) {
  std::string text = "{";
  for (int i = 0; i < 20000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k5":"last","k0":"again"})";
  const GalleryJson parsed = ParseGalleryJson(text);
  // The two repeated keys add no members, so 20000 remain.
  ASSERT_EQ(parsed.size(), 20000u);
  EXPECT_EQ(parsed.begin().key(), "k0");
  EXPECT_EQ(parsed.begin().value(), "again");
  EXPECT_EQ(std::next(parsed.begin(), 5).value(), "last");
  EXPECT_EQ(std::prev(parsed.end()).key(), "k19999");
}

TEST(ParseGalleryJson, KeptValuesAreCountedAgainstTheLimit) {
  const GalleryJsonSelection selection{.members = {{"s", {"k"}}}, .max_values = 5};
  // The top-level object, "s", "k" and its list count; what is dropped does not.
  EXPECT_NO_THROW(ParseGalleryJson(R"({"x":[1,2,3,4,5,6],"s":{"k":[1,2]}})", selection));
  // The object, s and the list make 3, and the three numbers bring that to 6, one over the limit;
  // two numbers in the text above gave exactly 5.
  const auto over = RaisedFailure([&] { ParseGalleryJson(R"({"s":{"k":[1,2,3]}})", selection); });
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(over->kind, FailureKind::kGalleryValue);
  EXPECT_EQ(over->detail, "the text holds more than 5 values under the keys that are read");
  // The whole text is still read and checked.
  EXPECT_EQ(RaisedKind([&] { ParseGalleryJson(R"({"x":[1,2,],"s":{}})", selection); }), FailureKind::kGalleryJson);
}
