#pragma once

#include <string>
#include <string_view>

// The name with every byte that separates its folder levels made "/", the
// others as they are. `utf8` tells whether the bytes are UTF-8 (flag bit 11
// or a Unicode Path field) or a legacy name in an unknown local code page.
//
// "/" always separates: no code page uses its byte inside a character. The
// backslash (0x5C) separates too, as archivers on Windows write it, but in
// Shift-JIS 0x5C is also the second byte of many double-byte characters
// ("表" is 95 5C), and cutting there would rename pages and swap them. So in
// a legacy name the code page its bytes fit decides:
// - CP949 (and EUC-KR, its subset) never uses 0x5C inside a character, and
//   neither does UTF-8 nor any single-byte code page: every 0x5C separates;
// - a name that is no CP949 but reads as Shift-JIS throughout: only a 0x5C
//   that stands alone separates, never the second byte of a character.
// CP949 is tried first because a Korean name often reads as Shift-JIS too
// (its first bytes are half-width katakana there, which shifts the pairs),
// while a Shift-JIS name with a 0x5C second byte is no CP949, where 0x5C
// cannot follow a lead byte.
std::string SlashedFolders(std::string_view name, bool utf8);

// True when SlashedFolders would make a "/" of some byte, or finds one.
bool HoldsFolderSeparator(std::string_view name, bool utf8);
