#include "app/print_document.h"

#include <unistd.h>

#include "app/run_report.h"
#include "util/failure.h"
#include "util/report/archive_record.h"
#include "util/report/log.h"
#include "util/text.h"

void PrintDocument(std::string_view document, const std::string& archive_path) {
  if (!IsValidUtf8(document)) {
    RaiseFailure(FailureKind::kNotPrintable, archive_path, "ComicInfo.xml is not valid UTF-8 and cannot be printed");
  }
  // Noted while archives are recorded; with --json the note is all that is
  // written, as a field of the archive's object.
  NotePrinted(std::string(document));
  if (DocumentsGoIntoReport()) return;
  // A document is shown as it is, byte for byte, into a pipe or a file. On a
  // terminal its control characters would move the cursor, retitle the
  // window or rewrite its own lines, so they are shown escaped instead.
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  const bool written = terminal ? PrintText(TerminalSafeDocument(document)) : PrintText(document);
  if (!written) {
    // This failure tells that standard output is gone; the log lines lost
    // with it need no line of their own.
    TakeLogLoss();
    RaiseFailure(FailureKind::kOutputClosed, archive_path, "the document could not be written to standard output");
  }
}
