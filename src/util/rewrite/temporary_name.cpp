/*
 * Derives a temporary name from the archive's name and a byte limit, hashing only names too long
 * for the suffix.
 */
#include "util/rewrite/temporary_name.h"

#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "util/text.h"

namespace {

constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kHashDigits = 16;

// FNV-1a: a fixed, well-known function, so that every build of the tool
// derives the same name.
std::uint64_t Fnv1a64(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    // Without the cast, a signed char above 0x7F would sign-extend and change the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace

std::string TemporaryNameFor(const std::string& name, std::size_t name_max) {
  if (name.size() + kSuffix.size() <= name_max) return name + std::string(kSuffix);
  char hash[kHashDigits + 1];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(name)));
  // For a limit of 255, room is 255 - 1 - 16 - 4 = 234 bytes; below 21 the unsigned subtraction
  // would wrap.
  const std::size_t room =
      name_max > 1 + kHashDigits + kSuffix.size() ? name_max - 1 - kHashDigits - kSuffix.size() : 0;
  return std::string(Utf8Prefix(name, room)) + "~" + hash + std::string(kSuffix);
}

std::size_t NameLimitOf(int folder) {
  const long limit = ::fpathconf(folder, _PC_NAME_MAX);
  // An error and "no limit" both return -1, so both fall back to NAME_MAX.
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}
