#include "util/rewrite/temporary_records.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace {

// One temporary file to remove. The name is one component of a folder,
// never longer than NAME_MAX.
struct Record {
  FileId file;
  int folder;
  bool used;
  char name[NAME_MAX + 1];
};

// Written only while the signals are held back, read only by the handler.
Record records[kMaxTemporaryFiles];

}  // namespace

int RecordTemporaryFile(int folder, const std::string& name, FileId file) {
  if (name.size() >= sizeof Record::name) throw std::logic_error("a temporary name longer than NAME_MAX");
  for (int slot = 0; slot < kMaxTemporaryFiles; ++slot) {
    Record& record = records[slot];
    if (record.used) continue;
    std::memcpy(record.name, name.c_str(), name.size() + 1);
    record.folder = folder;
    record.file = file;
    record.used = true;
    return slot;
  }
  throw std::logic_error("more temporary files pending than can be recorded");
}

void ForgetTemporaryFile(int slot) {
  if (slot >= 0 && slot < kMaxTemporaryFiles) records[slot].used = false;
}

void RemoveRecordedTemporaryFiles() {
  for (const Record& record : records) {
    struct stat named {};
    if (record.used && ::fstatat(record.folder, record.name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        FileId::Of(named) == record.file) {
      ::unlinkat(record.folder, record.name, 0);
    }
  }
}
