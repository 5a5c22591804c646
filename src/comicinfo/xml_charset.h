#pragma once

#include <array>
#include <optional>
#include <string>

// The byte-to-character table of a single-byte character set that ICU knows,
// in expat's form: the code point of each byte, or -1 for a byte that the set
// leaves undefined (by ICU's table, and for the Windows code pages by
// Microsoft's published table, which leaves more bytes undefined). Nothing, with `refusal` set, for a name that ICU
// does not know or that names a multi-byte or stateful encoding.
std::optional<std::array<int, 256>> LoadSingleByteCharset(const std::string& name, std::string& refusal);
