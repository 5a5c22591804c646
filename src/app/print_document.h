#pragma once

#include <string>
#include <string_view>

// Writes a document and a line break to standard output, in order with the
// log lines: byte for byte, or, when standard output is a terminal, with its
// controls other than tab and line feed escaped (TerminalSafeDocument). Raises a Failure naming the archive: of kind
// kNotPrintable when the document is not UTF-8 text, which cannot be shown, and of kind kOutputClosed when the write
// failed (a full disk, a closed pipe). Each caller decides what either means for the run.
void PrintDocument(std::string_view document, const std::string& archive_path);
