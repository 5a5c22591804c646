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
// ("表" is 95 5C), and cutting there would rename pages and swap them. So a
// 0x5C separates unless the name is a legacy one that reads as Shift-JIS
// throughout and the byte is the second byte of a character there. CP949
// (and EUC-KR), UTF-8 and the single-byte code pages never use 0x5C inside
// a character, so their names are cut at every 0x5C; a CP949 name that
// happens to read as Shift-JIS too keeps a 0x5C that Shift-JIS would take
// for a second byte: where the code page cannot be told, the name is left
// whole there rather than cut inside a character.
//
// Whatever is left after a cut still reads as it did, so a flattened name
// holds no separator by this rule.
std::string SlashedFolders(std::string_view name, bool utf8);

// True when SlashedFolders would make a "/" of some byte, or finds one.
bool HoldsFolderSeparator(std::string_view name, bool utf8);
