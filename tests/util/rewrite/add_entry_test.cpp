/*
 * Tests replacing or adding one entry in a zip archive, which rewrites the archive through a
 * temporary file named after it with ".tmp" added. Successful rewrites are read back with the
 * project's reader and with Python, and their header fields are checked one by one. Failed ones
 * must log the error, leave the archive's bytes alone and leave no temporary file of their own.
 * Two tests fork a child to do the rewrite, one under a file-size limit and one killed midway, so
 * that the parent can examine what is left on disk.
 */
#include "util/rewrite/add_entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/archive_by_path.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/zip_archives.h"
#include "support/zip_headers.h"
#include "util/zip/reader.h"
#include "util/zip/writer.h"

using namespace test_support;

namespace {

const std::string kCorpus = std::string(VELTRANE_TEST_DATA_DIR) + "/zip-corpus/generated/";
const std::string kFailurePrefix = "ZIP 파일 업데이트 오류: ";

// The same listing as Python's zipfile sees it.
std::string PythonListing(const std::string& archive) {
  // Opens each entry by its info object and not by its name, since a name that occurs twice would
  // give the same content both times. The contents are decoded as text, so they must be valid
  // UTF-8.
  return RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    sys.stdout.write(''.join(i.filename + '=' + z.open(i).read().decode() + ';' for i in z.infolist()))
)",
                   {archive})
      .out;
}

// Every entry must carry the fixed values of a written entry; the names in
// `legacy_names` (stored bytes) without flag bit 11, the others with it when
// they are not ASCII. The archive ends with `comment`.
void ExpectWrittenFieldValues(const std::string& archive, const std::string& comment = "",
                              const std::set<std::string>& legacy_names = {}) {
  const ParsedArchive parsed = ParseArchive(archive);
  EXPECT_EQ(parsed.end_comment_length, comment.size());
  EXPECT_EQ(parsed.comment, comment);
  if (!parsed.entries.empty()) {
    // The first entry starts at byte 0, so data that stood in front of the source archive is not
    // carried over.
    EXPECT_EQ(parsed.entries.front().local_offset, 0u);
  }
  for (const ParsedEntry& e : parsed.entries) {
    SCOPED_TRACE(e.name);
    const bool ascii = std::all_of(e.name.begin(), e.name.end(), [](char c) { return (c & 0x80) == 0; });
    EXPECT_EQ(e.method, 0);
    EXPECT_EQ(e.local_method, 0);
    EXPECT_EQ(e.made_by, 0x0314);
    EXPECT_EQ(e.version_needed, 20);
    // Bit 11 (0x0800) marks a name as UTF-8. "표지.jpg" must have it and "a.jpg" must not; a
    // non-ASCII name kept in its old bytes must not either, or readers would decode those bytes as
    // UTF-8.
    EXPECT_EQ(e.flags, ascii || legacy_names.count(e.name) ? 0 : 0x0800);
    EXPECT_EQ(e.local_flags, e.flags);
    EXPECT_EQ(e.crc, e.content_crc);
    EXPECT_EQ(e.local_crc, e.content_crc);
    EXPECT_EQ(e.compressed, e.uncompressed);
    EXPECT_EQ(e.local_uncompressed, e.uncompressed);
    EXPECT_EQ(e.extra, "");
    EXPECT_EQ(e.local_extra, "");
    EXPECT_EQ(e.comment_length, 0);
    EXPECT_EQ(e.external_attributes, e.name.ends_with("/") ? 0x41FD0010u : 0x01800000u);
  }
}

struct Outcome {
  bool result;
  std::string log;
};

Outcome Add(const std::string& archive, const std::string& name, const std::string& data) {
  testing::internal::CaptureStdout();
  const bool result = AddFileToZip(archive, name, data);
  return {result, testing::internal::GetCapturedStdout()};
}

TEST(AddFileToZip, CopiesEveryOtherEntryByPositionAndStoresTheNewOneLast) {
  struct Case {
    const char* what;
    std::vector<Entry> source;
    std::string name, data;
    std::string expected;
  };
  // In the case of repeated names, copying by name would give p.jpg the same content twice; "one"
  // and "two" in their old places show that entries are copied by position. Where the new name
  // itself occurs twice, both old entries go and a single new one stands last.
  const Case cases[] = {
      {"replaced entry moves to the end",
       {{"a.jpg", "A"}, {"ComicInfo.xml", "old"}, {"b.jpg", "B"}},
       "ComicInfo.xml",
       "new",
       "a.jpg=A;b.jpg=B;ComicInfo.xml=new;"},
      {"new name added at the end", {{"a.jpg", "A"}}, "ComicInfo.xml", "new", "a.jpg=A;ComicInfo.xml=new;"},
      {"name differing in case stays",
       {{"comicinfo.xml", "lower"}},
       "ComicInfo.xml",
       "new",
       "comicinfo.xml=lower;ComicInfo.xml=new;"},
      {"repeated names keep their own content",
       {{"p.jpg", "one"}, {"x.jpg", "X"}, {"p.jpg", "two"}},
       "ComicInfo.xml",
       "new",
       "p.jpg=one;x.jpg=X;p.jpg=two;ComicInfo.xml=new;"},
      {"every entry of the new name gives way",
       {{"c.xml", "1"}, {"a.jpg", "A"}, {"c.xml", "2"}},
       "c.xml",
       "3",
       "a.jpg=A;c.xml=3;"},
      {"deflated entries come out stored",
       {{"a.jpg", std::string(3000, 'a'), 8}, {"b.jpg", "short", 8}},
       "n.xml",
       "n",
       "a.jpg=" + std::string(3000, 'a') + ";b.jpg=short;n.xml=n;"},
      {"folder entries stay folder entries",
       {{"img/", ""}, {"img/1.jpg", "1"}},
       "ComicInfo.xml",
       "x",
       "img/=;img/1.jpg=1;ComicInfo.xml=x;"},
      {"empty data gives an empty entry", {{"a.jpg", "A"}}, "empty.xml", "", "a.jpg=A;empty.xml=;"},
      {"empty archive gains one entry", {}, "ComicInfo.xml", "x", "ComicInfo.xml=x;"},
      {"non-ASCII names in UTF-8", {{"표지.jpg", "c"}}, "정보.xml", "x", "표지.jpg=c;정보.xml=x;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string archive = dir / "book.cbz";
    MakeZip(archive, c.source, "an archive comment that is kept");
    const Outcome outcome = Add(archive, c.name, c.data);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.log, "");
    EXPECT_EQ(Listing(archive), c.expected);
    // A second reader guards against a mistake that the project's own writer and reader share.
    EXPECT_EQ(PythonListing(archive), c.expected);
    EXPECT_FALSE(PathExists(archive + ".tmp"));
    ExpectWrittenFieldValues(archive, "an archive comment that is kept");
    EXPECT_EQ(IndependentReaderComplaints(archive), std::vector<std::string>{});
  }
}

TEST(AddFileToZip, RewritesCorpusArchivesIntoPlainStoredOnes) {
  struct Case {
    const char* fixture;
    std::string expected_names;               // as our reader lists the result
    std::set<std::string> legacy_names = {};  // stored bytes kept without bit 11
  };
  // The names written in code page 437 without bit 11 keep their bytes.
  const std::set<std::string> cp437_bytes = {
      "\x81"
      "ber.txt",
      "caf\x82/", "caf\x82/\x8e\x99\x9a \xe1 \xf1\xfd.txt"};
  // The reader shows the stored byte 0x81 as ü, so the same entry is "über.txt" in the expected
  // names and "\x81ber.txt" among the legacy ones, which are compared as stored.
  const Case cases[] = {
      {"cp437-names.zip", "über.txt|café/|café/ÄÖÜ ß ±².txt|ComicInfo.xml|", cp437_bytes},
      {"comment.zip", "page001.jpg|ComicInfo.xml|"},
      {"prepended-sfx.zip", "page001.jpg|ComicInfo.xml|"},
      {"prepended-zip64.zip", "page001.jpg|ComicInfo.xml|"},
      {"methods-mixed.zip", ""},
      {"bzip2.zip", ""},
      {"lzma.zip", ""},
      {"zstd.zip", ""},
      {"unicode-path-match.zip", ""},
      {"zip64-forced.zip", ""},
      {"duplicate-names.zip", "dup.txt|other.txt|dup.txt|ComicInfo.xml|"},
      {"tree.zip", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    TempFolder dir;
    const std::string archive = dir / c.fixture;
    WriteFile(archive, ReadFile(kCorpus + c.fixture));
    // Read before the rewrite, while the source is still in place, to be compared with the comment
    // of the result.
    const std::string comment =
        RunPython("import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).comment)", {archive}).out;
    // Content by position before and after: what the rewrite must keep.
    ZipReader before(archive);
    std::vector<std::pair<std::string, std::string>> kept;
    for (std::size_t i = 0; i < before.entries().size(); ++i) {
      // Reads by index, so that both entries called dup.txt are kept with their own content. An
      // old ComicInfo.xml is left out because the new one replaces it.
      if (before.entries()[i].name != "ComicInfo.xml") kept.emplace_back(before.entries()[i].name, before.ReadEntry(i));
    }
    kept.emplace_back("ComicInfo.xml", "<ComicInfo/>");
    ASSERT_TRUE(Add(archive, "ComicInfo.xml", "<ComicInfo/>").result);

    ZipReader after(archive);
    ASSERT_EQ(after.entries().size(), kept.size());
    std::string names;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(after.entries()[i].name, kept[i].first);
      EXPECT_EQ(after.ReadEntry(i), kept[i].second) << kept[i].first;
      names += after.entries()[i].name + "|";
    }
    if (!c.expected_names.empty()) {
      EXPECT_EQ(names, c.expected_names);
    }
    ExpectWrittenFieldValues(archive, comment, c.legacy_names);
    EXPECT_EQ(IndependentReaderComplaints(archive), std::vector<std::string>{});
  }
}

TEST(AddFileToZip, AFailureLogsTheErrorAndLeavesTheArchiveByteForByte) {
  struct Case {
    const char* what;
    std::string fixture;  // copied from the corpus; empty: no file at all
    const char* error_part;
  };
  const Case cases[] = {
      {"encrypted entry", "encrypted-zipcrypto.zip", "encrypted"},
      {"CRC-32 mismatch in the last entry", "bad-crc-deflate.zip", "CRC-32"},
      {"zero-byte file", "zero-byte.zip", ""},
      {"truncated archive", "truncated-half.zip", ""},
      {"missing archive", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string archive = dir / "book.cbz";
    std::string original;
    if (!c.fixture.empty()) {
      original = ReadFile(kCorpus + c.fixture);
      WriteFile(archive, original);
    }
    const Outcome outcome = Add(archive, "ComicInfo.xml", "<ComicInfo/>");
    EXPECT_FALSE(outcome.result);
    // One log line: "{time} : ZIP 파일 업데이트 오류: {error}", the error naming the archive.
    const std::size_t message = outcome.log.find(" : ");
    ASSERT_NE(message, std::string::npos) << outcome.log;
    EXPECT_EQ(outcome.log.substr(message + 3, kFailurePrefix.size()), kFailurePrefix) << outcome.log;
    EXPECT_NE(outcome.log.find(archive), std::string::npos) << outcome.log;
    EXPECT_NE(outcome.log.find(c.error_part), std::string::npos) << outcome.log;
    EXPECT_EQ(std::count(outcome.log.begin(), outcome.log.end(), '\n'), 1) << outcome.log;
    if (c.fixture.empty()) {
      EXPECT_FALSE(PathExists(archive));
    } else {
      EXPECT_EQ(ReadFile(archive), original);
    }
    EXPECT_FALSE(PathExists(archive + ".tmp"));
  }
}

TEST(AddFileToZip, ALinkPlantedAtTheTemporaryNameIsNeverWrittenThrough) {
  TempFolder dir;
  const std::string archive = dir / "book.cbz";
  MakeZip(archive, {{"a.jpg", "A"}});
  const std::string original = ReadFile(archive);
  WriteFile(dir / "victim", "precious");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (archive + ".tmp").c_str()), 0);
  const Outcome outcome = Add(archive, "ComicInfo.xml", "<ComicInfo/>");
  EXPECT_FALSE(outcome.result);
  EXPECT_NE(outcome.log.find(kFailurePrefix + archive + ".tmp: "), std::string::npos) << outcome.log;
  EXPECT_EQ(ReadFile(dir / "victim"), "precious");
  EXPECT_EQ(ReadFile(archive), original);
  struct stat status {};
  // lstat looks at the link itself, where stat would follow it to the file behind. The link must
  // still be there: the failed rewrite does not remove what it did not create.
  ASSERT_EQ(::lstat((archive + ".tmp").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
}

// Writes a stored archive of `count` entries of `size` bytes each with our writer.
void MakeLargeArchive(const std::string& path, int count, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string page(size, '\0');
  ZipWriter writer(fd, path);
  for (int i = 0; i < count; ++i) {
    // Marks one byte in each 4096, so that pages differ from one another and within themselves: in
    // page 2, offset 8192 holds 2 + 2 = 4. The value wraps after 255.
    for (std::size_t j = 0; j < size; j += 4096) page[j] = static_cast<char>(static_cast<std::size_t>(i) + j / 4096);
    writer.AddEntry("page" + std::to_string(i) + ".jpg", page);
  }
  // The writer works on the descriptor opened above, so it has to finish before this function
  // closes it.
  writer.Finish();
  ::close(fd);
}

TEST(AddFileToZip, AFullDiskLeavesTheArchiveAsItWasAndNoTemporaryFile) {
  TempFolder dir;
  const std::string archive = dir / "book.cbz";
  // Eight entries of 1 MiB each, so that the copy is sure to run into the 3 MiB limit set below.
  MakeLargeArchive(archive, 8, 1 << 20);
  const std::string original = ReadFile(archive);
  const std::string log = dir / "child.log";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file-size limit makes writes past 3 MiB fail as a full disk would.
    ::signal(SIGXFSZ, SIG_IGN);
    // Applies to the child alone. SIGXFSZ has to be ignored first: its default action would end
    // the process at the limit, while an ignored signal lets the write fail with an error, the
    // "File too large" expected in the log.
    const struct rlimit limit = {3 << 20, 3 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    const bool result = AddFileToZip(archive, "ComicInfo.xml", "<ComicInfo/>");
    // Ends the child at once; returning would run the rest of the test a second time and destroy
    // the temporary folder the parent still needs. The exit code is turned round: 0 means the
    // rewrite failed, as it should.
    std::_Exit(result ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the rewrite reported success";
  const std::string logged = ReadFile(log);
  EXPECT_NE(logged.find(kFailurePrefix + archive + ".tmp: cannot write: File too large"), std::string::npos) << logged;
  EXPECT_EQ(ReadFile(archive), original);
  EXPECT_FALSE(PathExists(archive + ".tmp"));
}

TEST(AddFileToZip, AKilledRewriteLeavesTheArchiveAndTheNextRewriteReplacesItsTemporaryFile) {
  TempFolder dir;
  const std::string archive = dir / "book.cbz";
  // At 48 MiB the copy leaves plenty of room between the 8 MiB at which the child is killed and
  // its end.
  MakeLargeArchive(archive, 24, 2 << 20);
  const std::string before = Listing(archive);
  const std::string original = ReadFile(archive);
  const std::string tmp = archive + ".tmp";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int out = ::open("/dev/null", O_WRONLY);
    ::dup2(out, STDOUT_FILENO);
    AddFileToZip(archive, "ComicInfo.xml", "<ComicInfo/>");
    // Reached only if the kill came too late; the parent then sees a normal exit and not a signal.
    std::_Exit(3);
  }
  // Kill the child once the copy is well under way.
  bool killed = false;
  for (int waited = 0; waited < 60000 && !killed; ++waited) {
    struct stat status {};
    if (::lstat(tmp.c_str(), &status) == 0 && status.st_size > (8 << 20)) {
      // A kill also succeeds on a child that has ended but has not been waited for, so this alone
      // does not prove that the rewrite was cut short. The check after waitpid therefore asks for
      // WIFSIGNALED as well.
      killed = ::kill(child, SIGKILL) == 0;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(killed && WIFSIGNALED(status)) << "the rewrite ended before it could be killed";
  EXPECT_EQ(ReadFile(archive), original);
  EXPECT_TRUE(PathExists(tmp));  // a killed process cannot clean up

  // Unlike the link in the earlier test, a regular file left at the temporary name must not stop
  // the rewrite.
  const Outcome again = Add(archive, "ComicInfo.xml", "<ComicInfo/>");
  EXPECT_TRUE(again.result) << again.log;
  EXPECT_EQ(Listing(archive), before + "ComicInfo.xml=<ComicInfo/>;");
  EXPECT_FALSE(PathExists(tmp));
}

}  // namespace
