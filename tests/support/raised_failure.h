#pragma once

#include <optional>
#include <utility>

#include "util/failure.h"

namespace test_support {

// The Failure that `call` raises; nothing when it returns. Any other
// exception passes through and fails the test.
template <typename Call>
std::optional<Failure> RaisedFailure(Call&& call) {
  try {
    std::forward<Call>(call)();
    return std::nullopt;
  } catch (const FailureError& error) {
    return error.failure();
  }
}

// The kind of the Failure that `call` raises; nothing when it returns.
template <typename Call>
std::optional<FailureKind> RaisedKind(Call&& call) {
  const auto failure = RaisedFailure(std::forward<Call>(call));
  return failure ? std::optional<FailureKind>(failure->kind) : std::nullopt;
}

}  // namespace test_support
