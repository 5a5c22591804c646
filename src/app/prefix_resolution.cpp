#include "app/prefix_resolution.h"

#include <memory>
#include <utility>
#include <variant>

#include "expr/applied_expressions.h"

namespace {

struct Resolvables {
  ResolvableValue title;
  ResolvableValue writer;
  ResolvableValue series;
};

// The value against the element's current text, the option named for an
// expression that matches nothing.
std::optional<std::string> Resolve(ResolvableValue& value, const std::string& current, std::string_view option) {
  const ExpressionOption applying(option);
  return value.Resolve(current);
}

}  // namespace

std::function<ResolvedTexts(const CurrentTexts&)> PrefixResolver(ResolvableValue title, ResolvableValue writer,
                                                                 ResolvableValue series) {
  // std::function must be copyable; a compiled expression is not, so the
  // copies share it. Resolution is sequential, one archive at a time.
  auto shared = std::make_shared<Resolvables>(Resolvables{std::move(title), std::move(writer), std::move(series)});
  return [shared](const CurrentTexts& current) {
    return ResolvedTexts{Resolve(shared->title, current.title, "--title"),
                         Resolve(shared->writer, current.writer, "--author"),
                         Resolve(shared->series, current.series, "--series")};
  };
}

std::optional<Failure> AddPrefixResolution(ComicInfoValues& values) {
  auto title = ResolvableValue::Read(values.title);
  if (auto* failure = std::get_if<Failure>(&title)) return std::move(*failure);
  auto writer = ResolvableValue::Read(values.writer);
  if (auto* failure = std::get_if<Failure>(&writer)) return std::move(*failure);
  auto series = ResolvableValue::Read(values.series);
  if (auto* failure = std::get_if<Failure>(&series)) return std::move(*failure);
  // The only write to values, placed after all three reads so that a failure cannot leave it half
  // changed. Each std::get is sure to succeed, as the checks above returned on a Failure.
  values.resolve =
      PrefixResolver(std::move(std::get<ResolvableValue>(title)), std::move(std::get<ResolvableValue>(writer)),
                     std::move(std::get<ResolvableValue>(series)));
  return std::nullopt;
}
