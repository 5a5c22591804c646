// What reaches a terminal through the real binary: a printed document shown
// on a pseudo-terminal has its controls escaped, bidirectional controls in
// log and error lines are escaped, and log lines that cannot be written (a
// full disk, a closed standard output) end the run with status 1 and a line
// on standard error instead of vanishing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

struct TerminalRun {
  std::string out;  // what the terminal received, time stamps masked
  std::string err;  // standard error, which goes to a file
  int status = -1;
};

// Runs veltrane in `cwd` with its standard output on a pseudo-terminal in
// raw mode (so that the terminal adds no carriage returns of its own) and
// its standard error in a file.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, const fs::path& cwd) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
  const std::string slave_name = ::ptsname(master);
  const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  if (slave < 0) throw std::runtime_error("cannot open " + slave_name);
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  const fs::path err_file = cwd / ".stderr";

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (err < 0 || in < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    std::vector<char*> argv;
    std::string binary = VELTRANE_BIN;
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(slave);
  TerminalRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      run.out.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal's last descriptor
    }
  }
  ::close(master);
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  run.status = EndStatus(wait_status);
  run.out = MaskTimes(run.out);
  run.err = ReadFile(err_file);
  fs::remove(err_file);
  return run;
}

// Runs veltrane through the shell so that its standard output can be
// redirected to a full device or closed ("1>&-").
RunResult RunRedirected(const std::vector<std::string>& args, const std::string& redirection, const fs::path& cwd) {
  std::string command = "exec \"$0\"";
  for (std::size_t i = 0; i < args.size(); ++i) command += " \"$" + std::to_string(i + 1) + "\"";
  command += " " + redirection;
  std::vector<std::string> argv = {"sh", "-c", command, VELTRANE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, {.cwd = cwd});
}

// A stored document that tries every trick on a terminal: colours, cursor
// movement, erasing the line, a window title, the clipboard (OSC 52), a
// carriage return that draws over its own line, a C1 control sequence
// introducer, DEL; tabs and line feeds are its own layout.
const std::string kHostileDocument =
    "<ComicInfo>\n\t<Title>\x1b[1mBold\x1b[0m\x1b[2A\x1b[2K</Title>\r\n"
    "\t<Summary>\x1b]0;owned\x07\x1b]52;c;cm0gLXJmIH4=\x07 fine\rforged\xC2\x9B"
    "31m\x7F</Summary>\n</ComicInfo>";

}  // namespace

TEST(EndToEndTerminalOutput, PrintedDocumentShowsItsControlsEscapedOnATerminalOnly) {
  TempFolder tmp;
  MakeZip(tmp.path() / "a.cbz", {{"ComicInfo.xml", kHostileDocument}});
  const TerminalRun run = RunOnTerminal({"--in", "a.cbz", "--print"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "T : 대상 파일: a.cbz\nT : comicinfo.xml 발견됨: a.cbz (경로: ComicInfo.xml)\n"
            "<ComicInfo>\n\t<Title>\\x1b[1mBold\\x1b[0m\\x1b[2A\\x1b[2K</Title>\\x0d\n"
            "\t<Summary>\\x1b]0;owned\\x07\\x1b]52;c;cm0gLXJmIH4=\\x07 fine\\x0dforged\\x9b31m\\x7f</Summary>\n"
            "</ComicInfo>\n");

  // Into a pipe the same document comes out byte for byte.
  const RunResult piped = Veltrane({"--in", "a.cbz", "--print"}, tmp.path());
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out.ends_with("\n" + kHostileDocument + "\n")) << piped.out;
}

// Right-to-left overrides and isolates in a name would show a log line's
// characters in another order ("cbz.exe" for "exe.cbz"); they are escaped on
// both streams, with their code points, while Hangul and accents stay.
TEST(EndToEndTerminalOutput, BidiControlsEscapedInLogAndErrorLines) {
  TempFolder tmp;
  const std::string overridden = "lib/invoice\xE2\x80\xAEzbc.exe 바람.cbz";  // U+202E
  const std::string isolated = "lib/b\xE2\x81\xA6x\xE2\x81\xA9y.cbz";        // U+2066, U+2069
  MakeZip(tmp.path() / overridden, {{"001.jpg", "one"}});
  WriteFile(tmp.path() / isolated, "not a zip archive");

  const RunResult run = Veltrane({"--root", "lib"}, tmp.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("T : comicinfo.xml 없음: lib/invoice\\u202ezbc.exe 바람.cbz\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("T : 파일 발견: lib/b\\u2066x\\u2069y.cbz\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\xE2\x80\xAE"), std::string::npos);
  EXPECT_TRUE(LinesMatch(run.err, {"veltrane: error: lib/b\\u2066x\\u2069y.cbz: not a zip archive*"})) << run.err;
}

// Log lines that cannot be written end the run once the archive in whose
// processing they were lost is done, with status 1 and one line on standard
// error; with nothing to process, the line comes at the end of the run. A
// document that cannot be printed tells of standard output in its own line.
TEST(EndToEndTerminalOutput, LostLogLinesEndTheRunWithStatusOne) {
  struct Case {
    const char* what;
    std::string redirection;
    std::string reason;
  };
  const Case cases[] = {
      {"full disk", ">/dev/full", "No space left on device"},
      {"closed standard output", ">&-", "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    MakeZip(tmp.path() / "lib" / "a.cbz", {{"001.jpg", "one"}});
    MakeZip(tmp.path() / "lib" / "b.cbz", {{"001.jpg", "one"}});
    const std::string before = ReadFile(tmp.path() / "lib" / "a.cbz");

    RunResult run = RunRedirected({"--root", "lib", "--title", "T"}, c.redirection, tmp.path());
    EXPECT_EQ(run.status, 1);
    // The first archive is done (its document created), the second is not
    // touched; no archive received a stray log line.
    const bool a_first = ReadFile(tmp.path() / "lib" / "a.cbz") != before;
    const std::string first = a_first ? "a.cbz" : "b.cbz";
    const std::string second = a_first ? "b.cbz" : "a.cbz";
    EXPECT_EQ(run.err, "veltrane: error: lib/" + first +
                           ": log lines could not be written to standard output: " + c.reason + "\n");
    EXPECT_EQ(Names(ReadZip(tmp.path() / "lib" / first)), (std::vector<std::string>{"001.jpg", "ComicInfo.xml"}));
    EXPECT_TRUE(UnzipTestPasses(tmp.path() / "lib" / first));
    EXPECT_EQ(ReadFile(tmp.path() / "lib" / second), before);

    fs::create_directories(tmp.path() / "empty");
    run = RunRedirected({"--root", "empty"}, c.redirection, tmp.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "veltrane: error: log lines could not be written to standard output: " + c.reason + "\n");

    run = RunRedirected({"--in", "lib/" + second, "--print", "--title", "T"}, c.redirection, tmp.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "veltrane: error: lib/" + second + ": the document could not be written to standard output\n");
    EXPECT_EQ(ReadFile(tmp.path() / "lib" / second), before);
  }
}
