#include "expr/nfc.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

#include "util/text.h"

namespace {

const icu::Normalizer2& Nfc() {
  // ICU owns this shared instance, so it must not be deleted.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr) throw std::runtime_error("the NFC normalizer is not available");
  return *nfc;
}

icu::StringPiece Piece(std::string_view run) {
  // ICU measures a run in int32_t; the values normalized here are option
  // texts and path names, far shorter.
  if (run.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::length_error("text too long to normalize");
  }
  return {run.data(), static_cast<int32_t>(run.size())};
}

struct MarkedCodePoint {
  UChar32 code_point;
  uint8_t combining_class;
};

void AppendDecomposed(const icu::Normalizer2& nfc, UChar32 c, std::vector<MarkedCodePoint>& out) {
  icu::UnicodeString decomposition;
  if (!nfc.getDecomposition(c, decomposition)) {
    out.push_back({c, nfc.getCombiningClass(c)});
    return;
  }
  for (int32_t at = 0; at < decomposition.length();) {
    const UChar32 part = decomposition.char32At(at);
    at += U16_LENGTH(part);
    out.push_back({part, nfc.getCombiningClass(part)});
  }
}

// The canonical decomposition (NFD) of a well-formed run, in time linear in
// its length. ICU puts each combining mark in canonical order by inserting
// it among the marks before it, which is quadratic over a long run of marks
// of mixed classes (64 KB: most of a second); here each run of marks is put
// in order by a stable sort instead, so the ICU composition that follows
// only ever appends.
std::string LinearNfd(const icu::Normalizer2& nfc, std::string_view run) {
  std::vector<MarkedCodePoint> code_points;
  code_points.reserve(run.size());
  for (std::size_t at = 0; at < run.size();) {
    const Utf8Char c = DecodeUtf8At(run, at);
    AppendDecomposed(nfc, c.code_point, code_points);
    at += c.length;
  }
  const auto by_class = [](const MarkedCodePoint& a, const MarkedCodePoint& b) {
    return a.combining_class < b.combining_class;
  };
  for (auto mark = code_points.begin(); mark != code_points.end();) {
    if (mark->combining_class == 0) {
      ++mark;
      continue;
    }
    const auto starter =
        std::find_if(mark, code_points.end(), [](const MarkedCodePoint& c) { return c.combining_class == 0; });
    std::stable_sort(mark, starter, by_class);
    mark = starter;
  }
  std::string out;
  out.reserve(run.size());
  for (const MarkedCodePoint& c : code_points) {
    char bytes[U8_MAX_LENGTH];
    int32_t size = 0;
    U8_APPEND_UNSAFE(bytes, size, c.code_point);
    out.append(bytes, static_cast<std::size_t>(size));
  }
  return out;
}

bool IsAscii(std::string_view run) {
  return std::all_of(run.begin(), run.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// True when the run is certainly in NFC. ICU's isNormalizedUTF8 normalizes
// what it cannot tell at a glance, as slowly as a normalization, so only its
// quick check is asked; a run it is unsure of is normalized.
bool IsSurelyNfc(const icu::Normalizer2& nfc, std::string_view run) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizationCheckResult check = nfc.quickCheck(icu::UnicodeString::fromUTF8(Piece(run)), status);
  return U_SUCCESS(status) && check == UNORM_YES;
}

// Appends one well-formed UTF-8 run in NFC. ASCII is its own NFC: a run of
// it never loads the normalizer's data.
void AppendNfc(std::string& out, std::string_view run) {
  if (IsAscii(run)) {
    out.append(run);
    return;
  }
  const icu::Normalizer2& nfc = Nfc();
  if (IsSurelyNfc(nfc, run)) {
    out.append(run);
    return;
  }
  const std::string decomposed = LinearNfd(nfc, run);
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out);
  nfc.normalizeUTF8(0, Piece(decomposed), sink, nullptr, status);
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
