/*
 * Turns the command line's value options into the values for one archive. The constructor prepares
 * each expression once, and Build then splits the archive's path, rejects options that no path can
 * make valid, expands the rest and attaches the callbacks that later work on the document's
 * current texts. The options are held by reference, so they must outlive the object.
 */
#include "app/run_values.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <variant>

#include "app/prefix_resolution.h"
#include "comicinfo/comicinfo_overrides.h"
#include "expr/applied_expressions.h"
#include "expr/substitution_expression.h"
#include "util/text.h"

namespace {

std::string WorkingFolder() {
  struct FreeText {
    void operator()(char* text) const { std::free(text); }
  };
  // getcwd with no buffer allocates one as long as the path needs.
  const std::unique_ptr<char, FreeText> path(::getcwd(nullptr, 0));
  if (!path) {
    // Running out of memory is raised, since an empty result would pass for a folder that cannot
    // be read.
    if (errno == ENOMEM) throw std::bad_alloc();
    return {};
  }
  return path.get();
}

// Puts the archive and the option in front of the reader, as in "--title: " followed by the
// detail. Kind and error code are passed on unchanged, because the kind decides whether the run
// goes on.
[[noreturn]] void Fail(const Failure& failure, std::string_view option, const std::string& archive_path) {
  RaiseFailure(Failure{failure.kind, archive_path, std::string(option) + ": " + failure.detail, failure.error});
}

OptionExpression::Expanded ExpandOrFail(OptionExpression& option, const PathParts& parts, std::string_view name,
                                        const std::string& archive_path) {
  // A named object, so that it lives until Expand has returned; an unnamed one would be gone
  // before the call.
  const ExpressionOption applying(name);
  auto expanded = option.Expand(parts);
  if (auto* failure = std::get_if<Failure>(&expanded)) Fail(*failure, name, archive_path);
  return std::move(std::get<OptionExpression::Expanded>(expanded));
}

// One --with value expanded against the archive's path, its prefix
// expression compiled for the element's current text.
ElementValue ExpandElement(const std::string& name, OptionExpression& option, const PathParts& parts,
                           const std::string& archive_path) {
  std::string option_name = "--with " + name;
  auto expanded = ExpandOrFail(option, parts, option_name, archive_path);
  ElementValue element{.name = name, .text = std::move(expanded.value)};
  // Judged on the expanded text, not the typed one, as the path's parts may have changed it.
  element.transforms_stored_text = IsNonEmpty(element.text) && ParsePrefixExpression(*element.text).has_value();
  // Copies of the callback share one ResolvableValue through the pointer, which also keeps it
  // alive after this function returns.
  element.resolve = [resolvable = std::make_shared<ResolvableValue>(std::move(expanded.resolvable)),
                     option_name = std::move(option_name)](const std::string& current) {
    // The callback runs after the scope in ExpandOrFail has ended, so the option is named again
    // here.
    const ExpressionOption applying(option_name);
    return resolvable->Resolve(current);
  };
  return element;
}

}  // namespace

RunValues::RunValues(const RunOptions& args)
    : args_(args),
      working_folder_(WorkingFolder()),
      title_(args.info_title, /*resolvable=*/true),
      writer_(args.info_writer, /*resolvable=*/true),
      series_(args.info_series, /*resolvable=*/true),
      volume_(args.info_volume, /*resolvable=*/false),
      number_(args.info_number, /*resolvable=*/false) {
  for (const ElementOption& given : args.info_with) {
    elements_.emplace_back(given.name, OptionExpression(given.value, /*resolvable=*/true));
  }
}

ComicInfoValues RunValues::Build(const std::string& archive_path) {
  // An invalid expression would otherwise become the value itself and be
  // written over the document's text, so one that no path can make valid
  // ends the run before the archive is touched, naming the option.
  const PathParts parts = GetPathParts(archive_path, working_folder_);
  // The pairs hold references, so the loop works on the members themselves. Their order decides
  // which of several invalid options is reported; the --with values come after all five.
  const std::pair<OptionExpression&, std::string_view> options[] = {
      {title_, "--title"}, {writer_, "--author"}, {series_, "--series"}, {volume_, "--volume"}, {number_, "--number"}};
  // Both checking loops finish before the first expansion. If this path spoils --title while
  // --series is invalid for every path, the --series failure is raised and ends the run, instead
  // of the --title one failing this archive alone.
  for (const auto& [option, name] : options) {
    if (option.IsInvalidWhateverThePath()) Fail(option.TypedFailure(parts), name, archive_path);
  }
  for (auto& [name, option] : elements_) {
    if (option.IsInvalidWhateverThePath()) Fail(option.TypedFailure(parts), "--with " + name, archive_path);
  }
  ComicInfoValues values;
  auto title = ExpandOrFail(title_, parts, "--title", archive_path);
  auto writer = ExpandOrFail(writer_, parts, "--author", archive_path);
  auto series = ExpandOrFail(series_, parts, "--series", archive_path);
  values.title = std::move(title.value);
  values.writer = std::move(writer.value);
  values.series = std::move(series.value);
  // Volume and number are built as not resolvable, so just their expanded text is taken.
  values.volume = ExpandOrFail(volume_, parts, "--volume", archive_path).value;
  values.number = ExpandOrFail(number_, parts, "--number", archive_path).value;
  values.resolve =
      PrefixResolver(std::move(title.resolvable), std::move(writer.resolvable), std::move(series.resolvable));
  if (IsNonEmpty(args_.info_tags)) values.tags = SplitAtCommas(*args_.info_tags);
  values.count = args_.info_count;
  // Each element carries its own resolve callback; values.resolve covers title, writer and series.
  for (auto& [name, option] : elements_) values.elements.push_back(ExpandElement(name, option, parts, archive_path));
  values.omitted = args_.info_omit;
  return values;
}
