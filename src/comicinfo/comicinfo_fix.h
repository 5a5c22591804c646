#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What the well-formedness check found, in the order it found it. The report
// lines are worded by the message catalogue (util/report/messages.h) from this.
struct ComicInfoXmlCheck {
  enum class Outcome {
    kWellFormed,      // the document parses: nothing else was tried
    kNotUtf8,         // it does not parse, and its bytes are no repairable UTF-8
    kNothingToFix,    // it does not parse, and holds no bare ampersand
    kRepairTooLarge,  // the repair was refused: its result could not be read back
    kRepaired,        // the bare ampersands were escaped
  };
  Outcome outcome = Outcome::kWellFormed;
  std::string parse_error;                     // the first parse's error, for every outcome but kWellFormed
  std::size_t ampersands = 0;                  // bare ampersands found, for kRepairTooLarge and kRepaired
  std::size_t repaired_size = 0;               // the repaired document's size, for kRepairTooLarge and kRepaired
  std::optional<std::string> repaired;         // the repaired bytes, for kRepaired
  std::optional<std::string> remaining_error;  // kRepaired: the repaired bytes' parse error, if any
};

// Checks that `document` parses; when it does not and its bytes are UTF-8,
// escapes every "&" that begins no predefined entity or character reference
// and checks the result again. Logs nothing itself. A repair whose result
// would take more than kMaxXmlDocumentBytes is refused: no repair is
// returned. Raises a Failure of kind kEncodingRefused for a declared
// encoding that the parser refuses.
ComicInfoXmlCheck ValidateAndFixComicInfoXML(std::string_view document);
