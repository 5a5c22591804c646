#include "comicinfo/language_iso.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <string_view>
#include <utility>

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kLanguageCodes{{
    {"korean", "ko"},
    {"japanese", "ja"},
    {"english", "en"},
    {"chinese", "zh"},
    {"french", "fr"},
    {"german", "de"},
    {"spanish", "es"},
    {"italian", "it"},
    {"russian", "ru"},
    {"arabic", "ar"},
    {"portuguese", "pt"},
    {"korea", "ko"},
    {"japan", "ja"},
}};

// Full Unicode lower-casing with the root locale, so that for instance the
// Kelvin sign lowers to "k" and "\u212AOREAN" still names Korean.
std::string LowerCase(const std::string& text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  unicode.toLower(icu::Locale::getRoot());
  std::string lowered;
  unicode.toUTF8String(lowered);
  return lowered;
}

}  // namespace

std::string ConvertLanguageToISO(const std::string& lang_name) {
  if (lang_name.empty()) return {};
  const std::string lowered = LowerCase(lang_name);
  for (const auto& [name, code] : kLanguageCodes) {
    if (lowered == name) return std::string(code);
  }
  return lang_name;
}
