#include "util/flatten/folder_separators.h"

namespace {

// Shift-JIS as Windows reads it (code page 932): single bytes are ASCII and
// the half-width katakana; a lead byte is followed by one more byte.
bool IsShiftJisSingle(unsigned char c) { return c < 0x80 || (c >= 0xA1 && c <= 0xDF); }
bool IsShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsShiftJisTrail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

bool ReadsAsShiftJis(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (IsShiftJisSingle(c)) continue;
    if (!IsShiftJisLead(c) || i + 1 == name.size() || !IsShiftJisTrail(static_cast<unsigned char>(name[i + 1]))) {
      return false;
    }
    ++i;
  }
  return true;
}

}  // namespace

std::string SlashedFolders(std::string_view name, bool utf8) {
  std::string slashed(name);
  const bool shift_jis = !utf8 && ReadsAsShiftJis(name);
  for (std::size_t i = 0; i < slashed.size(); ++i) {
    if (shift_jis && IsShiftJisLead(static_cast<unsigned char>(slashed[i]))) {
      ++i;  // the second byte of a double-byte character, whatever its value
    } else if (slashed[i] == '\\') {
      slashed[i] = '/';
    }
  }
  return slashed;
}

bool HoldsFolderSeparator(std::string_view name, bool utf8) {
  return SlashedFolders(name, utf8).find('/') != std::string::npos;
}
