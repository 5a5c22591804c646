#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;
using Args = std::vector<std::string>;
using Text = std::optional<std::string>;

std::string Show(const Args& args) {
  std::string shown;
  for (const auto& arg : args) shown += "[" + arg + "] ";
  return shown;
}

}  // namespace

TEST(ParseCommandLine, ValuesAreKeptExactlyAsGiven) {
  struct Case {
    Args args;
    Text title;
    Text count;
  };
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{"--title", "T"}, "T", std::nullopt},
      {{"--title=T"}, "T", std::nullopt},
      {{"--title="}, "", std::nullopt},
      {{"--title", ""}, "", std::nullopt},
      {{"--title=a=b"}, "a=b", std::nullopt},
      {{"--title", "  spaced  "}, "  spaced  ", std::nullopt},
      {{"--title=-abc"}, "-abc", std::nullopt},
      {{"--ti", "short"}, "short", std::nullopt},
      {{"--tit=short"}, "short", std::nullopt},
      {{"--title", "first", "--title", "second"}, "second", std::nullopt},
      // A leading "-" is a value only for numbers, texts with a blank, and "-".
      {{"--count", "-1"}, std::nullopt, "-1"},
      {{"--title", "-.5"}, "-.5", std::nullopt},
      {{"--title", "-1x"}, "-1x", std::nullopt},
      {{"--title", "-\xD9\xA3"}, "-\xD9\xA3", std::nullopt},  // Arabic-Indic digit three
      {{"--title", " -x"}, " -x", std::nullopt},
      {{"--title", "-a b"}, "-a b", std::nullopt},
      {{"--title", "-"}, "-", std::nullopt},
      // A count is checked but kept as written; blank counts pass the check.
      {{"--count", " +007 "}, std::nullopt, " +007 "},
      {{"--count", "05"}, std::nullopt, "05"},
      {{"--count=-0"}, std::nullopt, "-0"},
      {{"--count", "123456789012345678901234567890"}, std::nullopt, "123456789012345678901234567890"},
      {{"--count", ""}, std::nullopt, ""},
      {{"--count", " \t\xC2\xA0"}, std::nullopt, " \t\xC2\xA0"},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    ASSERT_EQ(line.action, Action::kRun) << Show(c.args) << line.error;
    EXPECT_EQ(line.options.info_title, c.title) << Show(c.args);
    EXPECT_EQ(line.options.info_count, c.count) << Show(c.args);
  }
}

TEST(ParseCommandLine, EveryOptionFillsItsOwnField) {
  const CommandLine line = ParseCommandLine({"--root",    "R",
                                             "--in",      "I",
                                             "--title",   "T",
                                             "--author",  "A",
                                             "--series",  "S",
                                             "--tags",    "g",
                                             "--volume",  "V",
                                             "--number",  "N",
                                             "--count",   "7",
                                             "--print",   "--metadata",
                                             "--verbose", "--fix-arc-path",
                                             "--fix-xml", "--dry-run",
                                             "--json"});
  ASSERT_EQ(line.action, Action::kRun) << line.error;
  const RunOptions& o = line.options;
  EXPECT_EQ(o.root_dir, "R");
  EXPECT_EQ(o.arc_file, "I");
  EXPECT_EQ(o.info_title, "T");
  EXPECT_EQ(o.info_writer, "A");
  EXPECT_EQ(o.info_series, "S");
  EXPECT_EQ(o.info_tags, "g");
  EXPECT_EQ(o.info_volume, "V");
  EXPECT_EQ(o.info_number, "N");
  EXPECT_EQ(o.info_count, "7");
  EXPECT_TRUE(o.bPrint && o.bMetadata && o.bVerbose && o.bFixArcPath && o.bFixXml && o.bDryRun && o.bJson);

  const RunOptions none = ParseCommandLine({}).options;
  EXPECT_FALSE(none.root_dir || none.arc_file || none.info_title || none.info_writer || none.info_series ||
               none.info_tags || none.info_volume || none.info_number || none.info_count);
  EXPECT_FALSE(none.bPrint || none.bMetadata || none.bVerbose || none.bFixArcPath || none.bFixXml || none.bDryRun ||
               none.bJson);
}

TEST(ParseCommandLine, FlagsByAbbreviationAndRepetition) {
  struct Case {
    Args args;
    bool verbose, print, fix_arc_path, fix_xml;
  };
  const Case cases[] = {
      {{"--verb"}, true, false, false, false},
      {{"--verbose", "--verbose"}, true, false, false, false},
      {{"--p", "--fix-a"}, false, true, true, false},
      {{"--fix-x", "--m"}, false, false, false, true},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    ASSERT_EQ(line.action, Action::kRun) << Show(c.args) << line.error;
    EXPECT_EQ(line.options.bVerbose, c.verbose) << Show(c.args);
    EXPECT_EQ(line.options.bPrint, c.print) << Show(c.args);
    EXPECT_EQ(line.options.bFixArcPath, c.fix_arc_path) << Show(c.args);
    EXPECT_EQ(line.options.bFixXml, c.fix_xml) << Show(c.args);
  }
  EXPECT_TRUE(ParseCommandLine({"--fix-xml", "--m"}).options.bMetadata);
}

// The two flags of previews and reports begin with letters no other option
// begins with, so their shortest beginnings are theirs, and every beginning
// that worked before still means what it meant.
TEST(ParseCommandLine, DryRunAndJsonByAbbreviation) {
  for (const Args& args : {Args{"--d"}, Args{"--dry"}, Args{"--dry-run"}}) {
    const CommandLine line = ParseCommandLine(args);
    ASSERT_EQ(line.action, Action::kRun) << Show(args) << line.error;
    EXPECT_TRUE(line.options.bDryRun && !line.options.bJson) << Show(args);
  }
  for (const Args& args : {Args{"--j"}, Args{"--js"}, Args{"--json"}}) {
    const CommandLine line = ParseCommandLine(args);
    ASSERT_EQ(line.action, Action::kRun) << Show(args) << line.error;
    EXPECT_TRUE(line.options.bJson && !line.options.bDryRun) << Show(args);
  }
  EXPECT_EQ(ParseCommandLine({"--json=yes"}).error, "argument --json: ignored explicit argument 'yes'");
  EXPECT_EQ(ParseCommandLine({"--dry-run=1"}).error, "argument --dry-run: ignored explicit argument '1'");
}

TEST(ParseCommandLine, HelpAndVersionActWhenReached) {
  struct Case {
    Args args;
    Action action;
  };
  const Case cases[] = {
      {{"-h"}, Action::kHelp},
      {{"--help"}, Action::kHelp},
      {{"--he"}, Action::kHelp},
      {{"-v"}, Action::kVersion},
      {{"--version"}, Action::kVersion},
      {{"--vers"}, Action::kVersion},
      // Unmatched arguments are only reported at the end of the line.
      {{"stray", "-h"}, Action::kHelp},
      {{"--bogus", "-v"}, Action::kVersion},
      // The rest of the line is only matched against the option names.
      {{"-v", "--title"}, Action::kVersion},
      {{"-v", "-h"}, Action::kVersion},
      {{"--title", "x", "-h", "--print=1"}, Action::kHelp},
      // Errors reached before them win.
      {{"--title", "-h"}, Action::kError},
      {{"--t", "-h"}, Action::kError},
      {{"--print=1", "-v"}, Action::kError},
      {{"--count", "x", "-h"}, Action::kError},
      // Every name is matched before any option acts.
      {{"-h", "--t"}, Action::kError},
      {{"-v", "--fix"}, Action::kError},
      {{"-h", "--count", "x"}, Action::kHelp},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCommandLine(c.args).action, c.action) << Show(c.args);
  }
}

TEST(ParseCommandLine, ErrorMessages) {
  struct Case {
    Args args;
    const char* message;
  };
  const Case cases[] = {
      {{"--title"}, "argument --title: expected one argument"},
      {{"--ti"}, "argument --title: expected one argument"},
      {{"--title", "-abc"}, "argument --title: expected one argument"},
      {{"--title", "--print"}, "argument --title: expected one argument"},
      {{"--count", "--"}, "argument --count: expected one argument"},
      {{"stray", "--count"}, "argument --count: expected one argument"},
      {{"stray"}, "unrecognized arguments: stray"},
      {{"a", "--print", "-x", "b c", "-1", "--bogus=1", "--", ""}, "unrecognized arguments: a -x b c -1 --bogus=1 -- "},
      {{"--title", "t", "extra"}, "unrecognized arguments: extra"},
      {{"-title", "x"}, "unrecognized arguments: -title x"},
      {{"--t"}, "ambiguous option: --t could match --title, --tags"},
      {{"--v"}, "ambiguous option: --v could match --volume, --verbose, --version"},
      {{"--ver"}, "ambiguous option: --ver could match --verbose, --version"},
      {{"--fix"}, "ambiguous option: --fix could match --fix-arc-path, --fix-xml"},
      {{"--t=x"}, "ambiguous option: --t=x could match --title, --tags"},
      // Names are all matched before values are read or converted: an
      // ambiguous name anywhere wins over a bad value or a missing one before it.
      {{"--co=-5.5", "--fi", "--i", "book.cbz"}, "ambiguous option: --fi could match --fix-arc-path, --fix-xml"},
      {{"--count", "x", "--ver"}, "ambiguous option: --ver could match --verbose, --version"},
      {{"--title", "--t"}, "ambiguous option: --t could match --title, --tags"},
      {{"stray", "--in", "a", "--fix"}, "ambiguous option: --fix could match --fix-arc-path, --fix-xml"},
      {{"--print=yes"}, "argument --print: ignored explicit argument 'yes'"},
      {{"--verb="}, "argument --verbose: ignored explicit argument ''"},
      {{"--help=1"}, "argument --help: ignored explicit argument '1'"},
      {{"-v=x"}, "argument --version: ignored explicit argument 'x'"},
      // A count must be an integer: one optional sign and ASCII digits,
      // blanks around them allowed.
      {{"--count", "5권"}, "argument --count: invalid int value: '5권'"},
      {{"--count=abc"}, "argument --count: invalid int value: 'abc'"},
      {{"--count", "-1x"}, "argument --count: invalid int value: '-1x'"},
      {{"--count", "-.5"}, "argument --count: invalid int value: '-.5'"},
      {{"--count", "1.0"}, "argument --count: invalid int value: '1.0'"},
      {{"--count", "+-1"}, "argument --count: invalid int value: '+-1'"},
      {{"--count", "+"}, "argument --count: invalid int value: '+'"},
      {{"--count", "1 2"}, "argument --count: invalid int value: '1 2'"},
      {{"--count", "0x10"}, "argument --count: invalid int value: '0x10'"},
      {{"--count", "\xD9\xA3"}, "argument --count: invalid int value: '\xD9\xA3'"},  // not an ASCII digit
      {{"--count", " 5권 "}, "argument --count: invalid int value: ' 5권 '"},
      // Checked when reached: before unmatched arguments are reported, and
      // even when a later --count would replace it.
      {{"stray", "--count", "x"}, "argument --count: invalid int value: 'x'"},
      {{"--count", "x", "--count", "5"}, "argument --count: invalid int value: 'x'"},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, Action::kError) << Show(c.args);
    EXPECT_EQ(line.error, c.message) << Show(c.args);
  }
}

TEST(ProgramName, LastPathComponent) {
  EXPECT_EQ(ProgramName("/usr/local/bin/veltrane"), "veltrane");
  EXPECT_EQ(ProgramName("./build/vt"), "vt");
  EXPECT_EQ(ProgramName("veltrane"), "veltrane");
}

TEST(HelpText, ListsEveryOptionInOrderWithItsHelp) {
  const std::string help = HelpText("prog");
  EXPECT_EQ(help.rfind(UsageText("prog") + "\nComicInfo.XML 생성기\n\noptions:\n", 0), 0u) << help;
  const char* entries[] = {
      "-h, --help",
      "show this help message and exit",
      "--root ROOT_DIR",
      "입력 폴더 지정",
      "--in ARC_FILE",
      "대상 파일 지정",
      "--title INFO_TITLE",
      "제목",
      "--author INFO_WRITER",
      "작가",
      "--series INFO_SERIES",
      "시리즈",
      "--tags INFO_TAGS",
      "태그 (쉼표로 구분)",
      "--volume INFO_VOLUME",
      "권/화 묶음 번호 (예: 3)",
      "--number INFO_NUMBER",
      "개별 권/화 번호 (예: 1)",
      "--count INFO_COUNT",
      "시리즈 총 권수/화수 (기본값: -1)",
      "--print",
      "comicinfo.xml 출력",
      "--metadata",
      ".metadata 파일로부터 ComicInfo.xml 생성 및 CBZ에 추가",
      "--verbose",
      "상세 로그 출력",
      "--fix-arc-path",
      "CBZ 아카이브의 내부 폴더 구조를 제거합니다.",
      "--fix-xml",
      "ComicInfo.xml의 특수문자(&) 이스케이프 및 문법 오류를 검사하고 수정합니다.",
      "-v, --version",
      "show program's version number and exit",
      "--dry-run",
      "아무것도 쓰지 않고 각 아카이브에서 바뀔 내용을 보여줍니다.",
      "--json",
      "로그 대신 아카이브마다 JSON 객체 한 줄과 요약 객체를 표준 출력에 씁니다.",
  };
  std::size_t at = help.find("options:\n");
  for (const char* piece : entries) {
    const auto found = help.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece;
    at = found + std::string(piece).size();
  }
}

TEST(UsageText, AllOptionsBracketedInOrder) {
  // Undo the wrapping: continuation lines are indented under the first item.
  const std::string usage = std::regex_replace(UsageText("veltrane"), std::regex("\n +"), " ");
  EXPECT_EQ(usage,
            "usage: veltrane [-h] [--root ROOT_DIR] [--in ARC_FILE] [--title INFO_TITLE] [--author INFO_WRITER] "
            "[--series INFO_SERIES] [--tags INFO_TAGS] [--volume INFO_VOLUME] [--number INFO_NUMBER] "
            "[--count INFO_COUNT] [--print] [--metadata] [--verbose] [--fix-arc-path] [--fix-xml] [-v] "
            "[--dry-run] [--json]\n");
  for (std::size_t start = 0, end; (end = UsageText("veltrane").find('\n', start)) != std::string::npos;
       start = end + 1) {
    EXPECT_LE(end - start, 78u);
  }
}
