#include "app/print_document.h"

#include "util/failure.h"
#include "util/log.h"
#include "util/text.h"

void PrintDocument(std::string_view document, const std::string& archive_path) {
  if (!IsValidUtf8(document)) {
    RaiseFailure(FailureKind::kNotPrintable, archive_path, "ComicInfo.xml is not valid UTF-8 and cannot be printed");
  }
  if (!PrintText(document)) {
    RaiseFailure(FailureKind::kOutputClosed, archive_path, "the document could not be written to standard output");
  }
}
