#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/journal/archive_change.h"

// The first line of a run's journal: who ran what, where and when.
struct RunHeader {
  std::string id;
  std::string started;          // the log's time stamp at the run's start
  long long started_epoch = 0;  // seconds since 1970, for pruning by age
  std::string cwd;
  std::vector<std::string> arguments;
};

// One JSON object per line. Byte strings (names, documents) are written in
// hex: a document may be UTF-16 or a legacy code page, and a name the stored
// bytes of one, neither of which a JSON string can carry.
std::string EncodeHeader(const RunHeader& header);
std::string EncodeRecord(const JournalRecord& record);

// Nothing for a line that does not read as one: a journal cut short by a
// crash ends with part of a line, whose rewrite was never renamed.
std::optional<RunHeader> DecodeHeader(std::string_view line);
std::optional<JournalRecord> DecodeRecord(std::string_view line);
