#include "comicinfo/gallery_metadata_json.h"

#include <gtest/gtest.h>

#include <string>

TEST(ParseGalleryJson, RefusedTexts) {
  const std::string deep =
      std::string(kMaxGalleryJsonDepth + 1, '[') + std::string(kMaxGalleryJsonDepth + 1, ']');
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
  for (const auto& text : cases) EXPECT_THROW(ParseGalleryJson(text), GalleryJsonError) << text;
}

TEST(ParseGalleryJson, AcceptedTexts) {
  const std::string deep = std::string(kMaxGalleryJsonDepth, '[') + std::string(kMaxGalleryJsonDepth, ']');
  const std::string cases[] = {
      "{}", " \n{}\n ", "[]", "null", "0", R"("\ud83d\ude00")", R"({"a":1,"a":2})", deep, "-0.0", "1e308",
  };
  for (const auto& text : cases) EXPECT_NO_THROW(ParseGalleryJson(text)) << text;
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
      EXPECT_THROW(CheckStrictUtf8(c.bytes), GalleryEncodingError) << c.bytes;
    }
  }
}
