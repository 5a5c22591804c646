#include "comicinfo/xml_charset.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <initializer_list>
#include <memory>

namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Microsoft's published tables for the Windows code pages (the WINDOWS
// folder of the Unicode Consortium's vendor mappings) leave these bytes
// undefined. ICU's tables for the same code pages fill most of them with the
// C1 control of the same number (and 874's with private-use characters),
// round trip included, so ICU alone cannot tell them apart from real
// characters.
struct WindowsCodePageGaps {
  const char* name;  // opened through ICU to find the converter it names
  std::initializer_list<unsigned char> undefined;
};

const WindowsCodePageGaps kWindowsCodePageGaps[] = {
    {"windows-874", {0x81, 0x82, 0x83, 0x84, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98,
                     0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xDB, 0xDC, 0xDD, 0xDE, 0xFC, 0xFD, 0xFE, 0xFF}},
    {"windows-1250", {0x81, 0x83, 0x88, 0x90, 0x98}},
    {"windows-1251", {0x98}},
    {"windows-1252", {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
    {"windows-1253",
     {0x81, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xAA, 0xD2, 0xFF}},
    {"windows-1254", {0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E}},
    {"windows-1255", {0x81, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F,
                      0xCA, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xFB, 0xFC, 0xFF}},
    {"windows-1256", {}},
    {"windows-1257", {0x81, 0x83, 0x88, 0x8A, 0x8C, 0x90, 0x98, 0x9A, 0x9C, 0x9F, 0xA1, 0xA5}},
    {"windows-1258", {0x81, 0x8A, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9D, 0x9E}},
};

// The ICU converter that `name` opens, as ICU names it; empty when unknown.
std::string CanonicalName(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status) || !converter) return {};
  const char* canonical = ucnv_getName(converter.get(), &status);
  return U_FAILURE(status) ? std::string() : std::string(canonical);
}

// Marks the bytes that Microsoft's table leaves undefined when `converter`
// is one of the Windows code pages, whatever alias the document used.
void RemoveWindowsGaps(UConverter* converter, std::array<int, 256>& table) {
  UErrorCode status = U_ZERO_ERROR;
  const char* opened = ucnv_getName(converter, &status);
  if (U_FAILURE(status)) return;
  for (const auto& code_page : kWindowsCodePageGaps) {
    if (CanonicalName(code_page.name) != opened) continue;
    for (const unsigned char byte : code_page.undefined) table[byte] = -1;
    return;
  }
}

// Converts one byte on its own; -1 when the set gives it no single character.
int DecodeByte(UConverter* converter, unsigned char byte) {
  ucnv_reset(converter);
  const char source[1] = {static_cast<char>(byte)};
  const char* from = source;
  UChar target[4];
  UChar* to = target;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(converter, &to, target + 4, &from, source + 1, nullptr, true, &status);
  if (U_FAILURE(status) || to - target != 1 || U16_IS_SURROGATE(target[0])) return -1;
  return target[0];
}

}  // namespace

std::optional<std::array<int, 256>> LoadSingleByteCharset(const std::string& name, std::string& refusal) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || !converter) {
    refusal = "unknown encoding '" + name + "'";
    return std::nullopt;
  }
  if (ucnv_getMaxCharSize(converter.get()) != 1) {
    refusal = "encoding '" + name + "' is a multi-byte encoding, which is not supported";
    return std::nullopt;
  }
  // Undefined bytes must stop the conversion instead of becoming U+FFFD or SUB.
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) {
    refusal = "encoding '" + name + "' cannot be prepared: " + u_errorName(status);
    return std::nullopt;
  }
  std::array<int, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    table[byte] = DecodeByte(converter.get(), static_cast<unsigned char>(byte));
  }
  RemoveWindowsGaps(converter.get(), table);
  return table;
}
