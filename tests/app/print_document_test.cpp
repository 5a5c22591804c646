/*
 * Checks what PrintDocument writes and which failure it raises, by pointing std::cout at a buffer
 * of the test's own for a single call. PrintInto swaps the buffer, turns a raised failure into a
 * value and puts the old buffer back before the checks run.
 */
#include "app/print_document.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>

#include "support/raised_failure.h"

namespace {

// Standard output that refuses every write, as a closed pipe does.
class ClosedOutput : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  // Single characters are refused as well, so no route through the stream gets anything out.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

// Runs `print` with standard output sent to `buffer`.
template <typename Print>
std::optional<Failure> PrintInto(std::streambuf& buffer, Print print) {
  std::streambuf* const original = std::cout.rdbuf(&buffer);
  // The failure is held as a value, so the lines that restore std::cout still run.
  const auto failure = test_support::RaisedFailure(print);
  std::cout.rdbuf(original);
  std::cout.clear();
  return failure;
}

TEST(PrintDocument, WritesUtf8TextAndALineBreak) {
  std::stringbuf output;
  EXPECT_EQ(PrintInto(output, [] { PrintDocument("<a>\xEA\xB0\x80</a>", "lib/a.cbz"); }), std::nullopt);
  EXPECT_EQ(output.str(), "<a>\xEA\xB0\x80</a>\n");
}

TEST(PrintDocument, FailuresNameTheArchiveAndTellTheirKind) {
  struct Case {
    const char* what;
    std::string document;
    bool closed;
    FailureKind kind;
    std::string text;
  };
  // The second case has both faults at once and must report the text, which shows that the
  // document is checked before anything is written.
  const Case cases[] = {
      {"not UTF-8", "<a>\xE9</a>", false, FailureKind::kNotPrintable,
       "lib/a.cbz: ComicInfo.xml is not valid UTF-8 and cannot be printed"},
      {"not UTF-8 and nowhere to go", "<a>\xE9</a>", true, FailureKind::kNotPrintable,
       "lib/a.cbz: ComicInfo.xml is not valid UTF-8 and cannot be printed"},
      {"standard output closed", "<a/>", true, FailureKind::kOutputClosed,
       "lib/a.cbz: the document could not be written to standard output"},
  };
  for (const auto& c : cases) {
    std::stringbuf open;
    ClosedOutput closed;
    std::streambuf& output = c.closed ? static_cast<std::streambuf&>(closed) : open;
    const auto failure = PrintInto(output, [&] { PrintDocument(c.document, "lib/a.cbz"); });
    ASSERT_TRUE(failure.has_value()) << c.what;
    EXPECT_EQ(failure->kind, c.kind) << c.what;
    EXPECT_EQ(failure->Describe(), c.text) << c.what;
    // Text that is refused must leave no partial output behind.
    EXPECT_EQ(open.str(), "") << c.what;
  }
}

}  // namespace
