#include "util/report/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "util/unique_fd.h"

using namespace test_support;

namespace {

// A line on standard output ("T : text" once the time is masked) or, for a
// text that begins with "!", on standard error ("p: error: text").
void Say(Log& log, const std::string& text) {
  if (text.starts_with('!')) {
    log.ErrorLine("p", "error", text.substr(1));
  } else {
    log.Line(text, true);
  }
}

// Both streams into one, so that their order shows.
struct SharedStream {
  std::ostringstream both;
  Log log{both, both};
  std::string Written() const { return MaskTimes(both.str()); }
};

// The action before an error line (clearing a progress line) lives exactly
// as long as its scope: a line written after the scope ended, however it
// ended, never calls into what the scope's owner left behind.
TEST(Log, AnActionBeforeErrorLinesActsOnlyWhileItsScopeLives) {
  SharedStream stream;
  std::string acted;
  {
    const Log::BeforeErrorLines outer(stream.log, [&] { acted += "outer "; });
    Say(stream.log, "!one");
    {
      const Log::BeforeErrorLines inner(stream.log, [&] { acted += "inner "; });
      Say(stream.log, "!two");
      Say(stream.log, "not an error line");
    }
    Say(stream.log, "!three");
  }
  try {
    const Log::BeforeErrorLines left_by_exception(stream.log, [&] { acted += "thrown "; });
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    Say(stream.log, "!out of memory");
  }
  EXPECT_EQ(acted, "outer inner outer ");
}

TEST(Log, HeldLinesKeepTheirOrderAcrossStreamsAndScopes) {
  SharedStream stream;
  Say(stream.log, "before");
  {
    HeldLines first(stream.log);
    Say(stream.log, "a1");
    Say(stream.log, "!a2");
    HeldLines second(stream.log);  // the newest scope takes the lines
    Say(stream.log, "b1");
    EXPECT_EQ(stream.Written(), "T : before\n");
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(second.size(), 1u);
    first.StopHolding();
    second.StopHolding();
    Say(stream.log, "!direct");  // no scope holds: written at once
    first.WriteAll();
    EXPECT_EQ(stream.Written(), "T : before\np: error: direct\nT : a1\np: error: a2\n");
  }  // the second scope writes what it holds as it ends
  EXPECT_EQ(stream.Written(), "T : before\np: error: direct\nT : a1\np: error: a2\nT : b1\n");
}

// An archive's lines: two before its commit, two that follow it, and one
// more told whatever the commit gives.
void LogAnArchive(Log& log, HeldLines& lines) {
  Say(log, "found");
  Say(log, "!warned");
  lines.FollowCommit(true);
  Say(log, "updated");
  Say(log, "!after the update");
  lines.FollowCommit(false);
  Say(log, "stopped");
}

TEST(Log, LinesThatFollowACommitAreWrittenOnlyIfItSucceeded) {
  struct Case {
    const char* what;
    void (*settle)(Log& log, HeldLines& lines);
    const char* written;
  };
  const Case cases[] = {
      {"the commit succeeded", [](Log&, HeldLines& lines) { lines.WriteAll(); },
       "T : found\np: error: warned\nT : updated\np: error: after the update\nT : stopped\n"},
      {"the commit failed: its failure in their place",
       [](Log& log, HeldLines& lines) {
         lines.StopHolding();
         lines.WriteBeforeCommit();
         Say(log, "!commit failed");
         lines.DropCommitLines();
         lines.WriteAll();
       },
       "T : found\np: error: warned\np: error: commit failed\nT : stopped\n"},
      {"never settled, not renamed: dropped as the scope ends", [](Log&, HeldLines&) {},
       "T : found\np: error: warned\nT : stopped\n"},
      {"never settled, but renamed: written as the scope ends", [](Log&, HeldLines& lines) { lines.CommitRenamed(); },
       "T : found\np: error: warned\nT : updated\np: error: after the update\nT : stopped\n"},
  };
  for (const Case& c : cases) {
    SharedStream stream;
    {
      HeldLines lines(stream.log);
      LogAnArchive(stream.log, lines);
      EXPECT_EQ(stream.Written(), "") << c.what;
      c.settle(stream.log, lines);
    }
    EXPECT_EQ(stream.Written(), c.written) << c.what;
  }
}

// The descriptors an interruption writes to, as one file.
struct InterruptedStream {
  TempFolder dir;
  UniqueFd file{::open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600)};
  std::ostringstream unused;
  Log log{unused, unused, file.get(), file.get()};
  std::string Written() const { return MaskTimes(ReadFile(dir / "log")); }
};

TEST(Log, AnInterruptionWritesWhatWasDoneAndNothingTwice) {
  struct Case {
    const char* what;
    bool renamed;
    bool written_before_commit;  // the lines before the commit were written before the interruption
    const char* written;
  };
  const Case cases[] = {
      {"the commit not renamed", false, false, "T : found\np: error: warned\nT : stopped\n"},
      {"the commit renamed", true, false,
       "T : found\np: error: warned\nT : updated\np: error: after the update\nT : stopped\n"},
      {"lines already written are not written again", true, true,
       "T : updated\np: error: after the update\nT : stopped\n"},
  };
  for (const Case& c : cases) {
    InterruptedStream stream;
    ASSERT_TRUE(stream.file.is_open());
    HeldLines lines(stream.log);
    LogAnArchive(stream.log, lines);
    if (c.renamed) lines.CommitRenamed();
    if (c.written_before_commit) lines.WriteBeforeCommit();
    stream.log.WriteHeldOnInterruption();
    EXPECT_EQ(stream.Written(), c.written) << c.what;
  }  // the scope writes what is left to the other stream as it ends
}

// A stream that writes to a descriptor and raises a signal right after its
// first write: the moment between a held line reaching its stream and its
// removal from the held lines.
class SignallingBuffer : public std::streambuf {
 public:
  SignallingBuffer(int fd, int signal_number) : fd_(fd), signal_number_(signal_number) {}

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    if (::write(fd_, data, static_cast<std::size_t>(size)) != size) return 0;
    if (!raised_) {
      raised_ = true;
      ::raise(signal_number_);
    }
    return size;
  }
  int_type overflow(int_type c) override {
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

 private:
  int fd_;
  int signal_number_;
  bool raised_ = false;
};

Log* interrupted_log = nullptr;
constexpr int kHandled = 7;
// As the interruption handler does: the held lines, then the end.
extern "C" void WriteHeldAndEnd(int) {
  interrupted_log->WriteHeldOnInterruption();
  ::_exit(kHandled);
}

TEST(Log, ASignalRightAfterAHeldLineIsWrittenDoesNotWriteItAgain) {
  TempFolder dir;
  const int status = RunInChild([&] {
    const UniqueFd file(::open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600));
    SignallingBuffer buffer(file.get(), SIGUSR1);
    std::ostream signalling(&buffer);
    Log log(signalling, signalling, file.get(), file.get());
    interrupted_log = &log;
    struct sigaction action {};
    action.sa_handler = WriteHeldAndEnd;
    ::sigaction(SIGUSR1, &action, nullptr);
    HeldLines lines(log);
    Say(log, "first");
    Say(log, "second");
    lines.StopHolding();
    lines.WriteAll();
    return 0;  // never reached: the signal ends the child
  });
  EXPECT_EQ(status, kHandled);
  // The line whose write raised the signal was no longer held when the
  // signal came; the one still held is written once, by the handler.
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log")), "T : first\nT : second\n");
}

}  // namespace
