/*
 * Decomposes UTF-8 text with ICU, which writes through a byte sink into the returned string.
 */
#include "support/decomposed.h"

#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

namespace test_support {

std::string Nfd(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  nfd->normalizeUTF8(0, text, sink, nullptr, status);
  // A failure marks the test failed, but out is still returned.
  EXPECT_TRUE(U_SUCCESS(status));
  return out;
}

}  // namespace test_support
