#include "comicinfo/xml_charset.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <memory>

namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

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
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = DecodeByte(converter.get(), static_cast<unsigned char>(byte));
  }
  return table;
}
