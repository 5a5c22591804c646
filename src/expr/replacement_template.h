#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "expr/marked_text.h"

// What a compiled pattern tells about its groups: how many there are and the
// numbers behind each name (several when the pattern allows duplicate names).
struct PatternGroups {
  std::uint32_t count = 0;
  std::map<std::string, std::vector<std::uint32_t>, std::less<>> names;
};

// A reference to one group; with duplicate names the first of the numbers
// that took part in the match is used.
struct GroupReference {
  std::vector<std::uint32_t> numbers;
};

// A replacement read into literal text and group references.
using ReplacementPiece = std::variant<std::string, GroupReference>;
using ReplacementTemplate = std::vector<ReplacementPiece>;

// Reads a replacement: "$" + digits becomes a backslash + those digits, then
// the backslash sequences are resolved against the pattern's groups. nullopt
// when the replacement is invalid (unknown escape, group that does not
// exist); `error`, when given, then receives the reason.
std::optional<ReplacementTemplate> PrepareReplacement(std::string_view replacement, const PatternGroups& groups,
                                                      std::string* error = nullptr);

// The same for a replacement that holds text from a path: that text is
// inserted as it is ("$1" or a backslash in a folder's name is no group
// reference), and a typed backslash right before it stands for itself.
std::optional<ReplacementTemplate> PrepareReplacement(const MarkedText& replacement, const PatternGroups& groups,
                                                      std::string* error = nullptr);

// The text of one match, indexed by group number (0 = the whole match);
// nullopt for a group that took no part in the match.
using MatchGroups = std::span<const std::optional<std::string_view>>;

// Appends the replacement for one match, piece by piece, as long as out stays
// within max_size bytes; false, with out left shorter, when it would not.
bool AppendReplacement(std::string& out, const ReplacementTemplate& replacement, MatchGroups match,
                       std::size_t max_size);
