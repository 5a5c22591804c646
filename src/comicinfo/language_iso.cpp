/*
 * Maps a language name to a two-letter code by scanning a small fixed table in order until a name
 * matches.
 */
#include "comicinfo/language_iso.h"

#include <array>
#include <string_view>
#include <utility>

#include "util/text.h"

namespace {

// Names here must be lower case, because they are compared with lowered input: a "Korean" key
// would never match.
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

}  // namespace

std::string ConvertLanguageToISO(const std::string& lang_name) {
  if (lang_name.empty()) return {};
  const std::string lowered = LowerText(lang_name);
  for (const auto& [name, code] : kLanguageCodes) {
    if (lowered == name) return std::string(code);
  }
  return lang_name;
}
