#pragma once

#include <cstddef>
#include <string_view>

// Expressions count characters, not bytes: a delimiter may be a Korean
// syllable. A well-formed UTF-8 sequence is one character; every byte that is
// not part of one counts as a character of its own, so any byte string splits
// into characters and each split point is a byte offset.

// The byte length of the character that starts at offset (offset < size).
std::size_t CharLength(std::string_view text, std::size_t offset);

// The character that starts at offset, as bytes.
std::string_view CharAt(std::string_view text, std::size_t offset);

// The offset of the first occurrence of the character ch at or after offset,
// counting only occurrences that start on a character boundary; offset must
// itself be one. npos when there is none.
std::size_t FindChar(std::string_view text, std::string_view ch, std::size_t offset);
