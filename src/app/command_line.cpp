#include "app/command_line.h"

#include <iostream>
#include <optional>

#include "app/count_text.h"
#include "app/element_options.h"
#include "app/version.h"
#include "util/journal/keep_rule.h"
#include "util/report/messages.h"
#include "util/text.h"

namespace {

// kElement options are repeatable: every value counts, read once the whole
// line has been.
enum class Kind { kHelp, kVersion, kText, kFlag, kElement };

struct OptionSpec {
  const char* short_name;  // nullptr when the option has none
  const char* long_name;
  Kind kind;
  std::optional<std::string> RunOptions::*text;
  bool RunOptions::*flag;
  const char* value_name;
  const char* help;
  // For a value that must have a form: the test, and the name of the form
  // that the error message gives ("int"). Checked once the whole line has
  // been read, so that an option error later on the line still wins.
  bool (*accepts)(std::string_view) = nullptr;
  const char* form = nullptr;
};

bool IsAcceptedKeepText(std::string_view text) { return ParseKeepRule(text).has_value(); }

// The options in the order in which usage and help list them.
const OptionSpec kOptions[] = {
    {"-h", "--help", Kind::kHelp, nullptr, nullptr, nullptr, "show this help message and exit"},
    {nullptr, "--root", Kind::kText, &RunOptions::root_dir, nullptr, "ROOT_DIR", "입력 폴더 지정"},
    {nullptr, "--in", Kind::kText, &RunOptions::arc_file, nullptr, "ARC_FILE", "대상 파일 지정"},
    {nullptr, "--title", Kind::kText, &RunOptions::info_title, nullptr, "INFO_TITLE", "제목"},
    {nullptr, "--author", Kind::kText, &RunOptions::info_writer, nullptr, "INFO_WRITER", "작가"},
    {nullptr, "--series", Kind::kText, &RunOptions::info_series, nullptr, "INFO_SERIES", "시리즈"},
    {nullptr, "--tags", Kind::kText, &RunOptions::info_tags, nullptr, "INFO_TAGS", "태그 (쉼표로 구분)"},
    {nullptr, "--volume", Kind::kText, &RunOptions::info_volume, nullptr, "INFO_VOLUME", "권/화 묶음 번호 (예: 3)"},
    {nullptr, "--number", Kind::kText, &RunOptions::info_number, nullptr, "INFO_NUMBER", "개별 권/화 번호 (예: 1)"},
    {nullptr, "--count", Kind::kText, &RunOptions::info_count, nullptr, "INFO_COUNT",
     "시리즈 총 권수/화수 (기본값: -1)", IsAcceptedCountText, "int"},
    {nullptr, "--print", Kind::kFlag, nullptr, &RunOptions::bPrint, nullptr, "comicinfo.xml 출력"},
    {nullptr, "--metadata", Kind::kFlag, nullptr, &RunOptions::bMetadata, nullptr,
     ".metadata 파일로부터 ComicInfo.xml 생성 및 CBZ에 추가"},
    {nullptr, "--verbose", Kind::kFlag, nullptr, &RunOptions::bVerbose, nullptr, "상세 로그 출력"},
    {nullptr, "--fix-arc-path", Kind::kFlag, nullptr, &RunOptions::bFixArcPath, nullptr,
     "CBZ 아카이브의 내부 폴더 구조를 제거합니다."},
    {nullptr, "--fix-xml", Kind::kFlag, nullptr, &RunOptions::bFixXml, nullptr,
     "ComicInfo.xml의 특수문자(&) 이스케이프 및 문법 오류를 검사하고 수정합니다."},
    {"-v", "--version", Kind::kVersion, nullptr, nullptr, nullptr, "show program's version number and exit"},
    {nullptr, "--with", Kind::kElement, nullptr, nullptr, "NAME=VALUE",
     "ComicInfo 요소 하나의 값 지정 (반복 가능, 예: Year=2024)"},
    {nullptr, "--omit", Kind::kElement, nullptr, nullptr, "NAME", "ComicInfo 요소 하나 제거 (반복 가능, 예: Count)"},
    {nullptr, "--undo", Kind::kText, &RunOptions::undo_run, nullptr, "RUN",
     "실행 되돌리기 (last 또는 실행 목록의 이름)"},
    {nullptr, "--list-runs", Kind::kFlag, nullptr, &RunOptions::bListRuns, nullptr, "되돌릴 수 있는 실행 목록"},
    {nullptr, "--keep", Kind::kText, &RunOptions::keep_runs, nullptr, "KEEP",
     "보관할 실행 기록: 개수 N, 기간 Nd(일), none (기본값: 30)", IsAcceptedKeepText, "keep (N, Nd or none)"},
    {nullptr, "--dry-run", Kind::kFlag, nullptr, &RunOptions::bDryRun, nullptr,
     "아무것도 쓰지 않고 각 아카이브에서 바뀔 내용을 보여줍니다."},
    {nullptr, "--json", Kind::kFlag, nullptr, &RunOptions::bJson, nullptr,
     "로그 대신 아카이브마다 JSON 객체 한 줄과 요약 객체를 표준 출력에 씁니다."},
};

// The last line of the help: where the value syntax is told in full.
constexpr const char* kHelpClosing =
    "<filename> 같은 경로 변수와 s/…/…/ 치환식 등 값의 문법은 man veltrane 에서 설명합니다.\n";

// How an argument in option position reads.
struct Match {
  enum class Result { kOption, kAmbiguous, kUnmatched };
  Result result = Result::kUnmatched;
  const OptionSpec* option = nullptr;
  std::optional<std::string> joined_value;  // the text after "=", when there is one
  std::string candidates;                   // for an ambiguous beginning
};

bool IsExactName(const OptionSpec& option, std::string_view name) {
  return name == option.long_name || (option.short_name != nullptr && name == option.short_name);
}

Match MatchOption(const std::string& arg) {
  Match match;
  if (arg.size() < 2 || arg[0] != '-') return match;
  std::string_view name = arg;
  if (const auto eq = arg.find('='); eq != std::string::npos) {
    name = name.substr(0, eq);
    match.joined_value = arg.substr(eq + 1);
  }
  for (const auto& option : kOptions) {
    if (IsExactName(option, name)) {
      match.result = Match::Result::kOption;
      match.option = &option;
      return match;
    }
  }
  // Only long options may be shortened, and "--" alone shortens nothing.
  if (name.size() <= 2 || !name.starts_with("--")) return match;
  std::vector<std::string_view> candidates;
  for (const auto& option : kOptions) {
    if (!std::string_view(option.long_name).starts_with(name)) continue;
    candidates.emplace_back(option.long_name);
    match.option = &option;
  }
  match.candidates = Join(candidates, ", ");
  if (candidates.size() == 1) match.result = Match::Result::kOption;
  if (candidates.size() > 1) match.result = Match::Result::kAmbiguous;
  return match;
}

// The argument after a value-taking option is its value unless it reads as
// an option: a leading "-" is kept for negative numbers ("-1", "-.5"), texts
// with a blank inside, and "-" alone.
bool CanBeValue(const std::string& arg) {
  if (arg.empty() || arg[0] != '-' || arg == "-") return true;
  if (arg.find(' ') != std::string::npos) return true;
  return IsDecimalDigitAt(arg, 1) || (arg[1] == '.' && IsDecimalDigitAt(arg, 2));
}

CommandLine Fail(CommandLine line, std::string message) {
  line.action = CommandLine::Action::kError;
  line.error = std::move(message);
  return line;
}

// What is only looked at once the whole line has been read.
struct LineRest {
  std::optional<std::string> rejected_value;  // the first value without its option's form
  std::vector<std::string> unmatched;
  std::vector<std::string> with;
  std::vector<std::string> omit;
};

// The value of a value-taking option: joined by "=", or the next argument
// when that can be one (which is then consumed).
std::optional<std::string> TakeValue(const Match& match, const std::vector<std::string>& args, std::size_t& i) {
  if (match.joined_value) return match.joined_value;
  if (i + 1 < args.size() && CanBeValue(args[i + 1])) return args[++i];
  return std::nullopt;
}

void KeepValue(const OptionSpec& option, std::string value, RunOptions& options, LineRest& rest) {
  if (option.kind == Kind::kElement) {
    (std::string_view(option.long_name) == "--with" ? rest.with : rest.omit).push_back(std::move(value));
    return;
  }
  if (option.accepts != nullptr && !option.accepts(value) && !rest.rejected_value) {
    rest.rejected_value =
        std::string("argument ") + option.long_name + ": invalid " + option.form + " value: '" + value + "'";
  }
  options.*option.text = std::move(value);
}

// The errors found once the line has been read: a value without its form
// first, then the element options, then the arguments no option took.
CommandLine FinishLine(CommandLine line, const LineRest& rest) {
  if (rest.rejected_value) return Fail(std::move(line), *rest.rejected_value);
  if (auto error = ReadElementOptions(rest.with, rest.omit, line.options)) return Fail(std::move(line), *error);
  if (!rest.unmatched.empty()) return Fail(std::move(line), "unrecognized arguments: " + Join(rest.unmatched, " "));
  return line;
}

}  // namespace

// Read left to right: an option acts, or its error is reported, as soon as
// it is reached.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  LineRest rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const Match match = MatchOption(arg);
    if (match.result == Match::Result::kAmbiguous) {
      return Fail(std::move(line), "ambiguous option: " + arg + " could match " + match.candidates);
    }
    if (match.result == Match::Result::kUnmatched) {
      rest.unmatched.push_back(arg);
      continue;
    }
    const OptionSpec& option = *match.option;
    const std::string argument = std::string("argument ") + option.long_name + ": ";
    const bool takes_value = option.kind == Kind::kText || option.kind == Kind::kElement;
    if (!takes_value && match.joined_value) {
      return Fail(std::move(line), argument + "ignored explicit argument '" + *match.joined_value + "'");
    }
    switch (option.kind) {
      case Kind::kHelp: line.action = CommandLine::Action::kHelp; return line;
      case Kind::kVersion: line.action = CommandLine::Action::kVersion; return line;
      case Kind::kFlag: line.options.*option.flag = true; break;
      case Kind::kText:
      case Kind::kElement: {
        std::optional<std::string> value = TakeValue(match, args, i);
        if (!value) return Fail(std::move(line), argument + "expected one argument");
        KeepValue(option, std::move(*value), line.options, rest);
        break;
      }
    }
  }
  return FinishLine(std::move(line), rest);
}

std::string ProgramName(std::string_view argv0) { return std::string(LastName(argv0)); }

std::string UsageText(std::string_view prog) {
  constexpr std::size_t kWidth = 78;
  const std::string lead = "usage: " + std::string(prog) + " ";
  std::string text = lead;
  std::size_t column = lead.size();
  bool first = true;
  for (const auto& option : kOptions) {
    std::string item = "[";
    item += option.short_name != nullptr ? option.short_name : option.long_name;
    if (option.value_name != nullptr) item += std::string(" ") + option.value_name;
    item += "]";
    // Items that would pass the right margin go on a new line under the first.
    if (!first && column + 1 + item.size() > kWidth) {
      text += '\n';
      text.append(lead.size(), ' ');
      column = lead.size();
    } else if (!first) {
      text += ' ';
      ++column;
    }
    text += item;
    column += item.size();
    first = false;
  }
  return text + "\n";
}

std::string HelpText(std::string_view prog) {
  constexpr std::size_t kHelpColumn = 24;
  std::string text = UsageText(prog) + "\nComicInfo.XML 생성기\n\noptions:\n";
  for (const auto& option : kOptions) {
    std::string entry = "  ";
    if (option.short_name != nullptr) entry += std::string(option.short_name) + ", ";
    entry += option.long_name;
    if (option.value_name != nullptr) entry += std::string(" ") + option.value_name;
    if (entry.size() + 2 <= kHelpColumn) {
      entry += std::string(kHelpColumn - entry.size(), ' ');
    } else {
      entry += "\n" + std::string(kHelpColumn, ' ');
    }
    text += entry + option.help + "\n";
  }
  return text + kHelpClosing;
}

int ReportCommandLine(const CommandLine& line, std::string_view prog) {
  switch (line.action) {
    case CommandLine::Action::kHelp: std::cout << HelpText(prog) << std::flush; return 0;
    case CommandLine::Action::kVersion: std::cout << kVersionText << '\n' << std::flush; return 0;
    case CommandLine::Action::kError:
      std::cerr << UsageText(prog) << std::flush;
      CommandLineRefused(prog, line.error);
      return 2;
    case CommandLine::Action::kRun: break;
  }
  return 0;
}
