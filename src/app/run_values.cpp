#include "app/run_values.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <variant>

#include "app/prefix_resolution.h"
#include "util/text.h"

namespace {

std::string WorkingFolder() {
  struct FreeText {
    void operator()(char* text) const { std::free(text); }
  };
  // getcwd with no buffer allocates one as long as the path needs.
  const std::unique_ptr<char, FreeText> path(::getcwd(nullptr, 0));
  if (!path) {
    if (errno == ENOMEM) throw std::bad_alloc();
    return {};
  }
  return path.get();
}

[[noreturn]] void Fail(const Failure& failure, std::string_view option, const std::string& archive_path) {
  RaiseFailure(failure.kind, archive_path, std::string(option) + ": " + failure.detail);
}

OptionExpression::Expanded ExpandOrFail(OptionExpression& option, const PathParts& parts, std::string_view name,
                                        const std::string& archive_path) {
  auto expanded = option.Expand(parts);
  if (auto* failure = std::get_if<Failure>(&expanded)) Fail(*failure, name, archive_path);
  return std::move(std::get<OptionExpression::Expanded>(expanded));
}

std::vector<std::string> CutTags(const std::optional<std::string>& text) {
  std::vector<std::string> tags;
  if (!IsNonEmpty(text)) return tags;
  const std::string& all = *text;
  for (std::size_t start = 0;;) {
    const auto comma = all.find(',', start);
    tags.push_back(all.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return tags;
}

}  // namespace

RunValues::RunValues(const RunOptions& args)
    : args_(args),
      working_folder_(WorkingFolder()),
      title_(args.info_title, /*bResolvable=*/true),
      writer_(args.info_writer, /*bResolvable=*/true),
      series_(args.info_series, /*bResolvable=*/true),
      volume_(args.info_volume, /*bResolvable=*/false),
      number_(args.info_number, /*bResolvable=*/false) {}

ComicInfoValues RunValues::Build(const std::string& archive_path) {
  // An invalid expression would otherwise become the value itself and be
  // written over the document's text, so one that no path can make valid
  // ends the run before the archive is touched, naming the option.
  const PathParts parts = GetPathParts(archive_path, working_folder_);
  const std::pair<OptionExpression&, std::string_view> options[] = {
      {title_, "--title"}, {writer_, "--author"}, {series_, "--series"}, {volume_, "--volume"}, {number_, "--number"}};
  for (const auto& [option, name] : options) {
    if (option.IsInvalidWhateverThePath()) Fail(option.TypedFailure(parts), name, archive_path);
  }
  ComicInfoValues values;
  auto title = ExpandOrFail(title_, parts, "--title", archive_path);
  auto writer = ExpandOrFail(writer_, parts, "--author", archive_path);
  auto series = ExpandOrFail(series_, parts, "--series", archive_path);
  values.title = std::move(title.value);
  values.writer = std::move(writer.value);
  values.series = std::move(series.value);
  values.volume = ExpandOrFail(volume_, parts, "--volume", archive_path).value;
  values.number = ExpandOrFail(number_, parts, "--number", archive_path).value;
  values.resolve =
      PrefixResolver(std::move(title.resolvable), std::move(writer.resolvable), std::move(series.resolvable));
  values.tags = CutTags(args_.info_tags);
  values.count = args_.info_count;
  return values;
}
