#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What the well-formedness check found: the repaired bytes when ampersands
// were escaped, and the English report lines in the order they arose.
struct ComicInfoXmlCheck {
  std::optional<std::string> repaired;
  std::vector<std::string> lines;
  // The last line reports a repair that was refused because its result
  // could not be read back; the caller logs it as a failure.
  bool repair_refused = false;
};

// A document whose declared encoding the parser refuses. The check has no
// outcome for it; the caller lets it end the run.
class XmlEncodingRefusedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks that `document` parses; when it does not and its bytes are UTF-8,
// escapes every "&" that begins no predefined entity or character reference
// and checks the result again. Logs nothing itself. A repair whose result
// would take more than kMaxXmlDocumentBytes is refused: no repair is
// returned. Throws XmlEncodingRefusedError for a refused encoding.
ComicInfoXmlCheck ValidateAndFixComicInfoXML(std::string_view document);
