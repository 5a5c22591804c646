/*
 * Composes text run by run: well-formed UTF-8 goes through ICU, the malformed bytes between runs
 * are copied across unchanged, and everything is appended in its original order to one output
 * string.
 */
#include "expr/nfc.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <limits>
#include <stdexcept>

#include "util/text.h"

namespace {

const icu::Normalizer2& Nfc() {
  // ICU owns this shared instance, so it must not be deleted.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr) throw std::runtime_error("the NFC normalizer is not available");
  return *nfc;
}

// Appends one well-formed UTF-8 run in NFC. ICU measures a run in int32_t;
// the values normalized here are option texts and path names, far shorter.
void AppendNfc(std::string& out, std::string_view run) {
  if (run.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::length_error("text too long to normalize");
  }
  const icu::StringPiece piece(run.data(), static_cast<int32_t>(run.size()));
  UErrorCode status = U_ZERO_ERROR;
  if (Nfc().isNormalizedUTF8(piece, status) && U_SUCCESS(status)) {
    out.append(run);
    return;
  }
  // The check above may have left a failure in status, and ICU does nothing when handed one. The
  // sink appends, so earlier runs stay in out.
  status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out);
  Nfc().normalizeUTF8(0, piece, sink, nullptr, status);
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  if (U_FAILURE(status)) throw std::runtime_error(std::string("NFC normalization failed: ") + u_errorName(status));
}

}  // namespace

std::string ToNfc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto invalid = FindInvalidUtf8(text.substr(at));
    // The offset found is relative to at. With one bad byte between "a" and "b", run_end is 1 and
    // at then moves on to 2.
    const std::size_t run_end = invalid ? at + *invalid : text.size();
    AppendNfc(out, text.substr(at, run_end - at));
    if (!invalid) break;
    const std::size_t bad_length = DecodeUtf8At(text, run_end).length;
    out.append(text.substr(run_end, bad_length));
    at = run_end + bad_length;
  }
  return out;
}
