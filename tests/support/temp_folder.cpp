/*
 * Creates a uniquely named folder and deletes its whole tree on destruction, ignoring errors
 * there.
 */
#include "support/temp_folder.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace test_support {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "veltrane-test-XXXXXX").string();
  // mkdtemp overwrites the X's in `pattern`, which then holds the real name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace test_support
