/*
 * Checks the exact text of failure lines by capturing standard error around the calls and
 * comparing all of it, so a repeated archive name, a missing newline or an extra line fails. The
 * first test varies the failure's subject and text, the second whether an archive is given at all.
 */
#include "util/report/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A failure line on standard error names the archive once, in front: the
// failure's own text may already begin with it (a subject, or a text that
// names it), or concern another file.
TEST(ArchiveFailed, NamesTheArchiveOnceInFront) {
  struct Case {
    const char* what;
    Failure failure;
    std::string line;
  };
  // The archive's name is left out of the rest only when it stands there as a whole.
  // "lib/a.cbz.old" also begins with "lib/a.cbz" but is another file, so both names must appear in
  // the line.
  const Case cases[] = {
      {"the archive as subject",
       {FailureKind::kNotPrintable, "lib/a.cbz", "cannot be printed"},
       "prog: error: lib/a.cbz: cannot be printed\n"},
      {"a text that names the archive",
       {FailureKind::kZipUnreadable, "", "lib/a.cbz: not a zip archive"},
       "prog: error: lib/a.cbz: not a zip archive\n"},
      {"no subject",
       {FailureKind::kEncodingRefused, "", "encoding 'EUC-KR' cannot be read as XML"},
       "prog: error: lib/a.cbz: encoding 'EUC-KR' cannot be read as XML\n"},
      {"another file",
       {FailureKind::kArchiveUnsafe, "lib/a.cbz.tmp", "cannot lock"},
       "prog: error: lib/a.cbz: lib/a.cbz.tmp: cannot lock\n"},
      {"a longer name that begins like the archive",
       {FailureKind::kNotPrintable, "lib/a.cbz.old", "x"},
       "prog: error: lib/a.cbz: lib/a.cbz.old: x\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    ArchiveFailed("prog", "lib/a.cbz", c.failure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.what;
  }
}

TEST(RunFault, NamesTheArchiveWhenOneWasBeingProcessed) {
  testing::internal::CaptureStderr();
  RunOutOfMemory("prog", "lib/a.cbz");
  RunOutOfMemory("prog");
  RunFault("prog", "vector::_M_range_check", "lib/a.cbz");
  RunFault("prog", "vector::_M_range_check");
  // One capture spans the four calls, so their order is checked along with their text.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: error: lib/a.cbz: out of memory\n"
            "prog: error: out of memory\n"
            "prog: error: lib/a.cbz: vector::_M_range_check\n"
            "prog: error: vector::_M_range_check\n");
}

}  // namespace
