/*
 * Pins the command-line parser, the help and usage texts and the program name from the outside.
 * The larger tests are tables: each row holds an argument list and what ParseCommandLine must make
 * of it, and a loop parses the row and compares the action, the option fields or the error text.
 * The tables also fix the order in which problems are found: option errors and -h or -v from left
 * to right, then the count's conversion, then the values of --with and --omit, and unmatched
 * arguments last.
 */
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

// Puts each argument in brackets so that empty ones and blanks stay visible in a failure message:
// {"--title", ""} shows as "[--title] [] ".
std::string Show(const Args& args) {
  std::string shown;
  for (const auto& arg : args) shown += "[" + arg + "] ";
  return shown;
}

}  // namespace

// A value is stored as the text that was given. Rows with nullopt expect the field to stay unset,
// which is different from the empty string that "--title=" gives.
TEST(ParseCommandLine, ValuesAreKeptExactlyAsGiven) {
  struct Case {
    Args args;
    Text title;
    Text count;
  };
  // An attached value starts after the first "=", so "--title=a=b" gives "a=b", and it may begin
  // with a dash: "--title=-abc" works where the two arguments "--title", "-abc" are an error. When
  // an option is repeated, the last value stays. "--ti" is enough for --title because --tags parts
  // from it at the second letter.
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
    // A row that fails to parse has no option values worth comparing, so ASSERT_EQ ends the test
    // here and prints the parser's own error.
    ASSERT_EQ(line.action, Action::kRun) << Show(c.args) << line.error;
    EXPECT_EQ(line.options.info_title, c.title) << Show(c.args);
    EXPECT_EQ(line.options.info_count, c.count) << Show(c.args);
  }
}

TEST(ParseCommandLine, EveryOptionFillsItsOwnField) {
  // The values differ from one another, so two options that swapped their fields would be caught.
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
  // Some fields are not named after their options: --in fills arc_file, and --author fills
  // info_writer.
  EXPECT_EQ(o.arc_file, "I");
  EXPECT_EQ(o.info_title, "T");
  EXPECT_EQ(o.info_writer, "A");
  EXPECT_EQ(o.info_series, "S");
  EXPECT_EQ(o.info_tags, "g");
  EXPECT_EQ(o.info_volume, "V");
  EXPECT_EQ(o.info_number, "N");
  EXPECT_EQ(o.info_count, "7");
  EXPECT_TRUE(o.bPrint && o.bMetadata && o.bVerbose && o.bFixArcPath && o.bFixXml && o.bDryRun && o.bJson);

  // With no arguments the defaults remain. The options are copied out of the temporary result, so
  // they outlive it.
  const RunOptions none = ParseCommandLine({}).options;
  // An optional that holds an empty string counts as true here, so this also catches a field that
  // is set to "" by default.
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
  // "--verb" is long enough to part --verbose from --version, a repeated flag is simply still set,
  // "--p" fits --print alone, and "--fix-a" and "--fix-x" are the shortest forms that tell the two
  // --fix options apart.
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
  // The table has no column for --metadata, so the "--m" of its last row is checked here.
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
  // A flag takes no value: "=" with text is refused, and the message names the option in full.
  EXPECT_EQ(ParseCommandLine({"--json=yes"}).error, "argument --json: ignored explicit argument 'yes'");
  EXPECT_EQ(ParseCommandLine({"--dry-run=1"}).error, "argument --dry-run: ignored explicit argument '1'");
}

TEST(ParseCommandLine, HelpAndVersionActWhenReached) {
  struct Case {
    Args args;
    Action action;
  };
  // -h and -v act at the place where they stand. {"--title", "-h"} is an error because --title is
  // reached first and does not accept "-h" as its value, while {"-h", "--t"} gives help although
  // "--t" alone would be ambiguous.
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
      // Read left to right: nothing after them is looked at.
      {{"-h", "--t"}, Action::kHelp},
      {{"-v", "--fix"}, Action::kVersion},
      {{"-h", "--count", "x"}, Action::kHelp},
      {{"-h", "--with", "Foo=1"}, Action::kHelp},
      // A count is converted once the whole line has been read.
      {{"--count", "x", "-h"}, Action::kHelp},
      {{"--with", "Month=13", "-v"}, Action::kVersion},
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
  // Abbreviations are resolved before a message is built, so "--ti" without a value is reported as
  // --title. An ambiguous one is quoted as typed, "=x" included, with its candidates in the order
  // of the usage text. Unmatched arguments are joined with single blanks, so an empty one at the
  // end leaves a blank as the last character of the message.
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
      // Read left to right: the first option error reached wins; an
      // ambiguous name still wins over a count's conversion, which comes
      // once the whole line has been read.
      {{"--co=-5.5", "--fi", "--i", "book.cbz"}, "ambiguous option: --fi could match --fix-arc-path, --fix-xml"},
      {{"--count", "x", "--ver"}, "ambiguous option: --ver could match --verbose, --version"},
      {{"--title", "--t"}, "argument --title: expected one argument"},
      {{"stray", "--in", "a", "--fix"}, "ambiguous option: --fix could match --fix-arc-path, --fix-xml"},
      {{"--number", "-x", "--metadata=1", "--ve", "--i", "book.cbz"}, "argument --number: expected one argument"},
      {{"--verbose=", "--ver", "--in=book.cbz", "-H"}, "argument --verbose: ignored explicit argument ''"},
      {{"--print", "--fix", "--title"}, "ambiguous option: --fix could match --fix-arc-path, --fix-xml"},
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
      // Checked once the line is read: before unmatched arguments are
      // reported, and even when a later --count would replace it.
      {{"stray", "--count", "x"}, "argument --count: invalid int value: 'x'"},
      {{"--count", "x", "--count", "5"}, "argument --count: invalid int value: 'x'"},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, Action::kError) << Show(c.args);
    EXPECT_EQ(line.error, c.message) << Show(c.args);
  }
}

TEST(ParseCommandLine, ElementsByNameInTheSchemasSpelling) {
  // Names are matched without regard to case and stored in the schema's spelling, so YEAR becomes
  // Year. "--w=YEAR=2024" is cut twice, each time at the first "=": into --w and "YEAR=2024", then
  // into the name and "2024".
  const CommandLine line = ParseCommandLine({"--with", "publisher=Daewon", "--w=YEAR=2024", "--omit", "count", "--with",
                                             "Summary=a=b", "--with", "Publisher=Haksan", "--o", "Manga", "--omit",
                                             "COUNT", "--with", "Month=<filename>", "--with", "Day=s/x/y/"});
  ASSERT_EQ(line.action, Action::kRun) << line.error;
  // The order expected below shows how repeats are handled: Publisher=Daewon came first, but the
  // later Publisher=Haksan stands at its own place after Summary, not at the earlier one's.
  std::vector<std::string> with;
  for (const auto& given : line.options.info_with) with.push_back(given.name + "=" + given.value);
  // The last value given for an element counts; the text after the first
  // "=" is the value, unchanged; expressions are checked per archive.
  EXPECT_EQ(with, (std::vector<std::string>{"Year=2024", "Summary=a=b", "Publisher=Haksan", "Month=<filename>",
                                            "Day=s/x/y/"}));
  // For --omit a repeat adds nothing: "count", "Manga", "COUNT" leave one Count, in front of
  // Manga.
  EXPECT_EQ(line.options.info_omit, (std::vector<std::string>{"Count", "Manga"}));
}

TEST(ParseCommandLine, ElementErrors) {
  struct Case {
    Args args;
    std::string message;
  };
  // Apart from malformed arguments and values that an element does not take, the rows cover
  // elements named by two options. Such a conflict is reported under --omit when that takes part,
  // otherwise under --with: Title from --title and --with is blamed on --with, Writer from
  // --author and --omit on --omit. An empty "--author=" still counts as given. Messages use the
  // schema's spelling, so "day=0" is reported as Day.
  const Case cases[] = {
      {{"--with"}, "argument --with: expected one argument"},
      {{"--omit", "--print"}, "argument --omit: expected one argument"},
      {{"--print=1", "--with", "Month=13"}, "argument --print: ignored explicit argument '1'"},
      {{"--with", "Title"}, "argument --with: expected NAME=VALUE, not 'Title'"},
      {{"--with", "Count="}, "argument --with: Count is given no value; --omit Count removes it"},
      {{"--with", "Month=13"}, "argument --with: Month '13' is not a whole number from 1 to 12"},
      {{"--with", "day=0"}, "argument --with: Day '0' is not a whole number from 1 to 31"},
      {{"--with", "Year=2024년"},
       "argument --with: Year '2024년' is not a whole number from -2147483648 to 2147483647"},
      {{"--with", "Manga=yes"}, "argument --with: Manga 'yes' is not one of: Unknown, No, Yes, YesAndRightToLeft"},
      {{"--with", "BlackAndWhite=Si"}, "argument --with: BlackAndWhite 'Si' is not one of: Unknown, No, Yes"},
      {{"--with", "AgeRating=18+"},
       "argument --with: AgeRating '18+' is not one of: Unknown, Adults Only 18+, Early Childhood, Everyone, "
       "Everyone 10+, G, Kids to Adults, M, MA15+, Mature 17+, PG, R18+, Rating Pending, Teen, X18+"},
      {{"--with", "CommunityRating=5.5"},
       "argument --with: CommunityRating '5.5' is not a decimal from 0 to 5 with at most two digits after the point"},
      {{"--with", "LanguageISO=Korean"},
       "argument --with: LanguageISO 'Korean' is not a BCP 47 language tag such as ko, en-US or zh-Hant"},
      {{"--with", "Title=T", "--title", "U"}, "argument --with: Title is also given by --title"},
      {{"--author=", "--omit", "writer"}, "argument --omit: Writer is also given by --author"},
      {{"--count", "3", "--with", "Count=4"}, "argument --with: Count is also given by --count"},
      {{"--tags", "a", "--omit", "Tags"}, "argument --omit: Tags is also given by --tags"},
      {{"--with", "Year=1", "--omit", "year"}, "argument --omit: Year is also given by --with"},
      // The count's conversion comes first, unmatched arguments last.
      {{"stray", "--with", "Month=13", "--count", "x"}, "argument --count: invalid int value: 'x'"},
      {{"stray", "--with", "Month=13"}, "argument --with: Month '13' is not a whole number from 1 to 12"},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, Action::kError) << Show(c.args);
    EXPECT_EQ(line.error, c.message) << Show(c.args);
  }
  // An unknown name is answered with the names there are.
  const std::string unknown = ParseCommandLine({"--omit", "Pages"}).error;
  // Just the beginning and the end of the list are compared, so elements in between can change
  // without touching this test.
  EXPECT_EQ(unknown.rfind("argument --omit: 'Pages' is no ComicInfo element; the elements are Title, Series, ", 0), 0u)
      << unknown;
  EXPECT_TRUE(unknown.ends_with(", Review, GTIN")) << unknown;
}

// The name is what follows the last slash; a path without one is returned whole.
TEST(ProgramName, LastPathComponent) {
  EXPECT_EQ(ProgramName("/usr/local/bin/veltrane"), "veltrane");
  EXPECT_EQ(ProgramName("./build/vt"), "vt");
  EXPECT_EQ(ProgramName("veltrane"), "veltrane");
}

TEST(HelpText, ListsEveryOptionInOrderWithItsHelp) {
  const std::string help = HelpText("prog");
  // The help opens with the usage text exactly as UsageText gives it, so the details of that part
  // are left to the usage test.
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
      "--with NAME=VALUE",
      "ComicInfo 요소 하나의 값 지정 (반복 가능, 예: Year=2024)",
      "--omit NAME",
      "ComicInfo 요소 하나 제거 (반복 가능, 예: Count)",
      "--dry-run",
      "아무것도 쓰지 않고 각 아카이브에서 바뀔 내용을 보여줍니다.",
      "--json",
      "로그 대신 아카이브마다 JSON 객체 한 줄과 요약 객체를 표준 출력에 씁니다.",
      // The closing line points to the full syntax of values.
      "\n<filename> 같은 경로 변수와 s/…/…/ 치환식 등 값의 문법은 man veltrane 에서 설명합니다.\n",
  };
  // The usage text in front names the same options, so the search starts at the option list;
  // otherwise "--root ROOT_DIR" could be found up there.
  std::size_t at = help.find("options:\n");
  for (const char* piece : entries) {
    // Each search begins where the last match ended, which turns a series of finds into a check of
    // order. Text between two matches is passed over.
    const auto found = help.find(piece, at);
    // A missing piece leaves no position to go on from, since adding a length to npos would wrap
    // around, so the test ends here.
    ASSERT_NE(found, std::string::npos) << piece;
    at = found + std::string(piece).size();
  }
  // After the loop, at stands just behind the last piece, so equality means that nothing follows
  // it.
  EXPECT_EQ(at, help.size()) << "the pointer to the man page is the last line";
}

TEST(UsageText, AllOptionsBracketedInOrder) {
  // Undo the wrapping: continuation lines are indented under the first item.
  const std::string usage = std::regex_replace(UsageText("veltrane"), std::regex("\n +"), " ");
  // The last newline is not followed by a blank, so the unwrapping leaves it in place and it
  // belongs to the expected text.
  EXPECT_EQ(usage,
            "usage: veltrane [-h] [--root ROOT_DIR] [--in ARC_FILE] [--title INFO_TITLE] [--author INFO_WRITER] "
            "[--series INFO_SERIES] [--tags INFO_TAGS] [--volume INFO_VOLUME] [--number INFO_NUMBER] "
            "[--count INFO_COUNT] [--print] [--metadata] [--verbose] [--fix-arc-path] [--fix-xml] [-v] "
            "[--with NAME=VALUE] [--omit NAME] [--undo RUN] [--list-runs] [--keep KEEP] "
            "[--dry-run] [--json]\n");
  // Walks through the text as wrapped, line by line: end is the next newline and start moves one
  // past it. The loop stops when no newline is left, which is after the final one that the
  // comparison above requires.
  for (std::size_t start = 0, end; (end = UsageText("veltrane").find('\n', start)) != std::string::npos;
       start = end + 1) {
    // The newline itself is not counted: a line that starts at 0 and has its newline at 78 is 78
    // characters long and just passes.
    EXPECT_LE(end - start, 78u);
  }
}
