#pragma once

#include <string>

// The ISO 639-1 code of a gallery language name, found by the whole name
// lower-cased (Unicode case mapping, nothing trimmed). A name the table does
// not hold comes back unchanged; the empty text gives the empty text.
std::string ConvertLanguageToISO(const std::string& lang_name);
