// The bounds that keep every document, parsed or built, within a bounded
// memory and time: the parser's limits at their edges, the serializer's and
// the repair's refusal of what could not be read back, allocation failures
// inside the parser's handlers, and the bytes that a character set leaves
// undefined.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "comicinfo/comicinfo_fix.h"
#include "comicinfo/comicinfo_xml.h"
#include "comicinfo/xml_limits.h"
#include "comicinfo/xml_parse.h"
#include "comicinfo/xml_serialize.h"
#include "support/build_kind.h"
#include "support/processes.h"
#include "util/failure.h"

namespace {

std::string Repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// `elements` elements in all: the root and empty children.
std::string FlatDocument(std::size_t elements) { return "<r>" + Repeat("<a/>", elements - 1) + "</r>"; }

// `attributes` attributes in all, on children of the root, ten at most each.
std::string AttributeDocument(std::size_t attributes) {
  std::string document = "<r>";
  for (std::size_t done = 0; done < attributes;) {
    document += "<a";
    for (int i = 0; i < 10 && done < attributes; ++i, ++done) document += " n" + std::to_string(i) + "=\"\"";
    document += "/>";
  }
  return document + "</r>";
}

// ` a0="=" a1="=" ...`: the "=" inside values are not attributes.
std::string AttributesOfOneTag(std::size_t count) {
  std::string attributes;
  for (std::size_t i = 0; i < count; ++i) attributes += " a" + std::to_string(i) + "=\"=\"";
  return attributes;
}

// A chain of `levels` entities, each referring to the one before.
std::string EntityChain(std::size_t levels) {
  std::string document = "<!DOCTYPE r [<!ENTITY e1 \"x\">";
  for (std::size_t i = 2; i <= levels; ++i) {
    document += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
  }
  return document + "]><r>&e" + std::to_string(levels) + ";</r>";
}

// The root "r" (one byte of name) and text that brings the document's text
// to `bytes`, expanded from an entity.
std::string TextDocument(std::size_t bytes) {
  const std::size_t text = bytes - 1;
  const std::size_t piece = 1 << 16;
  return "<!DOCTYPE r [<!ENTITY t \"" + std::string(piece, 'x') + "\">]><r>" + Repeat("&t;", text / piece) +
         std::string(text % piece, 'y') + "</r>";
}

struct BoundCase {
  const char* what;
  std::string document;
  bool accepted;
  const char* error_part;
};

}  // namespace

TEST(DocumentBounds, ParserLimitsAtTheirEdges) {
  const BoundCase cases[] = {
      {"as many elements as allowed", FlatDocument(kMaxXmlElements), true, ""},
      {"one element more", FlatDocument(kMaxXmlElements + 1), false, "more than 100000 elements: line 1"},
      {"one element more, nested", Repeat("<a>", kMaxXmlElements + 1) + Repeat("</a>", kMaxXmlElements + 1), false,
       "more than 100000 elements"},
      {"as many attributes as allowed", AttributeDocument(kMaxXmlAttributes), true, ""},
      {"one attribute more", AttributeDocument(kMaxXmlAttributes + 1), false, "more than 200000 attributes"},
      {"one start tag with as many attributes as allowed", "<r" + AttributesOfOneTag(kMaxXmlAttributes) + "/>", true,
       ""},
      {"one start tag with one attribute more", "<r" + AttributesOfOneTag(kMaxXmlAttributes + 1) + "/>", false,
       "a start tag holds more than 200000 attributes: line 1"},
      {"such a tag inside an entity declaration",
       "<!DOCTYPE r [\n<!ENTITY e '<a" + AttributesOfOneTag(kMaxXmlAttributes + 1) + "/>'>]><r>&e;</r>", false,
       "a start tag holds more than 200000 attributes: line 2"},
      {"as much text as allowed", TextDocument(kMaxXmlTextBytes), true, ""},
      {"one byte of text more", TextDocument(kMaxXmlTextBytes + 1), false,
       "more than 16777216 bytes of text after entity expansion"},
      {"names count as text",
       "<!DOCTYPE r [<!ENTITY n \"<" + std::string(1 << 20, 'n') + "/>\">]><r>" + Repeat("&n;", 16) + "</r>", false,
       "bytes of text"},
      {"entities nested as deep as allowed", EntityChain(kMaxXmlEntityNesting), true, ""},
      {"one level more", EntityChain(kMaxXmlEntityNesting + 1), false, "nests references deeper than 64 levels"},
      {"a chain deep enough to exhaust the parser's stack", EntityChain(60000), false, "deeper than 64 levels"},
      {"a recursive entity, even unused", "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r/>", false,
       "recursive reference to entity"},
  };
  for (const auto& c : cases) {
    const XmlParseResult parsed = ParseXmlDocument(c.document);
    EXPECT_EQ(parsed.status, c.accepted ? XmlParseStatus::kOk : XmlParseStatus::kNotWellFormed)
        << c.what << ": " << parsed.error;
    EXPECT_NE(parsed.error.find(c.error_part), std::string::npos) << c.what << ": " << parsed.error;
  }
}

// Microsoft's tables leave these bytes undefined, while ICU's give them C1
// controls or private-use characters; ISO 8859-1 defines its C1 controls.
TEST(DocumentBounds, BytesTheCharacterSetLeavesUndefined) {
  struct Case {
    const char* encoding;
    unsigned char byte;
    bool defined;
  };
  const Case cases[] = {
      {"windows-1252", 0x81, false}, {"windows-1252", 0x8D, false}, {"windows-1252", 0x8F, false},
      {"windows-1252", 0x90, false}, {"windows-1252", 0x9D, false}, {"cp1252", 0x81, false},
      {"windows-1252", 0x80, true},  {"windows-1252", 0x8E, true},  {"windows-1250", 0x83, false},
      {"windows-1251", 0x98, false}, {"windows-1253", 0xAA, false}, {"windows-1257", 0xA1, false},
      {"windows-874", 0xDB, false},  {"windows-874", 0x85, true},   {"windows-1256", 0x81, true},
      {"ISO-8859-1", 0x81, true},    {"ISO-8859-1", 0x9D, true},
  };
  for (const auto& c : cases) {
    const std::string document =
        std::string("<?xml version='1.0' encoding='") + c.encoding + "'?><a>" + static_cast<char>(c.byte) + "</a>";
    const XmlParseResult parsed = ParseXmlDocument(document);
    EXPECT_EQ(parsed.status, c.defined ? XmlParseStatus::kOk : XmlParseStatus::kNotWellFormed)
        << c.encoding << " byte " << int(c.byte) << ": " << parsed.error;
  }
}

// The failure that serializing `root` raises; nothing when it serializes.
std::optional<Failure> SerializationFailure(const XmlElement& root) {
  try {
    SerializeXmlDocument(root);
    return std::nullopt;
  } catch (const FailureError& error) {
    return error.failure();
  }
}

TEST(DocumentBounds, TheSerializerRefusesWhatCouldNotBeReadBack) {
  XmlElement root("r");
  for (std::size_t i = 1; i < kMaxXmlElements; ++i) AppendChild(root, "a");
  EXPECT_EQ(SerializationFailure(root), std::nullopt);
  AppendChild(root, "a");
  const auto too_many = SerializationFailure(root);
  ASSERT_TRUE(too_many.has_value());
  EXPECT_EQ(too_many->kind, FailureKind::kDocumentTooLarge);
  EXPECT_EQ(too_many->Describe(), "the document would hold " + std::to_string(kMaxXmlElements + 1) +
                                      " elements, more than " + std::to_string(kMaxXmlElements) +
                                      ", so it could not be read back");

  // The declaration (39 bytes), "<r>" and "</r>" around ampersands written
  // as "&amp;", up to the byte.
  const std::size_t room = kMaxXmlDocumentBytes - 39 - 7;
  const XmlElement fits("r", std::string(room / 5, '&') + std::string(room % 5, 'x'));
  EXPECT_EQ(SerializeXmlDocument(fits).size(), kMaxXmlDocumentBytes);
  const XmlElement too_large("r", fits.text + "x");
  const auto too_long = SerializationFailure(too_large);
  ASSERT_TRUE(too_long.has_value());
  EXPECT_EQ(too_long->kind, FailureKind::kDocumentTooLarge);
  EXPECT_EQ(too_long->Describe(), "the document would take more than 16777216 bytes, so it could not be read back");
}

TEST(DocumentBounds, ARepairThatCouldNotBeReadBackIsRefused) {
  const std::string wrapper = "<r></r>";
  const std::size_t most = (kMaxXmlDocumentBytes - wrapper.size()) / 5;
  const std::string fits = "<r>" + std::string(most, '&') + "</r>";
  const ComicInfoXmlCheck repaired = ValidateAndFixComicInfoXML(fits);
  ASSERT_TRUE(repaired.repaired.has_value());
  EXPECT_LE(repaired.repaired->size(), kMaxXmlDocumentBytes);
  EXPECT_EQ(repaired.outcome, ComicInfoXmlCheck::Outcome::kRepaired);

  const std::string too_large = "<r>" + std::string(most + 1, '&') + "</r>";
  const ComicInfoXmlCheck refused = ValidateAndFixComicInfoXML(too_large);
  EXPECT_FALSE(refused.repaired.has_value());
  EXPECT_EQ(refused.outcome, ComicInfoXmlCheck::Outcome::kRepairTooLarge);
  EXPECT_NE(refused.parse_error, "");
  EXPECT_EQ(refused.ampersands, most + 1);
  EXPECT_EQ(refused.repaired_size, too_large.size() + 4 * (most + 1));
  EXPECT_GT(refused.repaired_size, kMaxXmlDocumentBytes);
}

// Leaves the child process about `room` bytes of address space to allocate.
std::vector<std::unique_ptr<char[]>> TakeAllMemoryBut(std::size_t room) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t in_use = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlimit limit{in_use + (64 << 20), in_use + (64 << 20)};
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
  std::vector<std::unique_ptr<char[]>> hoard;
  hoard.reserve(1 << 16);
  try {
    while (hoard.size() < hoard.capacity()) hoard.emplace_back(new char[64 << 10]);
  } catch (const std::bad_alloc&) {
  }
  for (std::size_t freed = 0; freed < room && !hoard.empty(); freed += 64 << 10) hoard.pop_back();
  return hoard;
}

// A tree is released without allocation failures escaping its destructor,
// which would abort the process.
TEST(DocumentBounds, TreesAreReleasedWhenMemoryIsOut) {
  if (test_support::kSanitized) GTEST_SKIP() << "the sanitizer's allocator aborts when address space runs out";
  const int status = test_support::RunInChild([] {
    auto root = std::make_unique<XmlElement>("r");
    for (int i = 0; i < 2000; ++i) {
      XmlElement& branch = AppendChild(*root, "b");
      for (int j = 0; j < 50; ++j) AppendChild(branch, "l");
    }
    const auto hoard = TakeAllMemoryBut(0);
    root.reset();
    return 0;
  });
  EXPECT_EQ(status, 0) << "a negative status is the signal that ended the child";
}

// Memory that runs out inside the parser's handlers comes back as
// std::bad_alloc once the parser has returned, instead of unwinding through
// the parser or aborting. Run in a child whose address space is capped.
TEST(DocumentBounds, AllocationFailureInsideTheParserIsThrownAfterIt) {
  if (test_support::kSanitized) GTEST_SKIP() << "the sanitizer's allocator aborts when address space runs out";
  // Within every bound: 90,000 elements of 160 bytes of text each.
  const std::string document = "<r>" + Repeat("<a>" + std::string(160, 'x') + "</a>", 90000) + "</r>";
  const int status = test_support::RunInChild([&] {
    // The parse runs out wherever it first needs more than 1 MiB.
    const auto hoard = TakeAllMemoryBut(1 << 20);
    try {
      const XmlParseResult parsed = ParseXmlDocument(document);
      return parsed.status == XmlParseStatus::kOk ? 2 : 4;
    } catch (const std::bad_alloc&) {
      return 0;
    }
  });
  EXPECT_EQ(status, 0) << "2: parsed within the cap, 3: no cap, 4: a parse error, negative: ended by that signal";
}

// Creation and update log their own failure lines for a document that
// would be larger than what is read back, and give nothing to store.
TEST(DocumentBounds, CreationAndUpdateRefuseWhatCouldNotBeReadBack) {
  const std::string ampersands(4 << 20, '&');
  testing::internal::CaptureStdout();
  const std::string created = CreateComicInfoXML({.title = ampersands});
  const std::string creation_log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(created, "");
  EXPECT_NE(creation_log.find(" : ComicInfo.xml 생성 중 오류 발생: the document would take more than 16777216 "
                              "bytes, so it could not be read back\n"),
            std::string::npos)
      << creation_log;

  const std::string stored = "<ComicInfo><Title>" + std::string(13 << 20, 'x') + "</Title></ComicInfo>";
  testing::internal::CaptureStdout();
  const auto updated = ModComicInfoXML(stored, {.series = std::string(1 << 20, '<')});
  const std::string update_log = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(updated.has_value());
  EXPECT_NE(update_log.find(" : ComicInfo.xml 수정 중 오류 발생: the document would take more than"), std::string::npos)
      << update_log;
}
