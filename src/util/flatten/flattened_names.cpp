#include "util/flatten/flattened_names.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>

#include "util/failure.h"
#include "util/flatten/natural_order.h"

namespace {

// Both the slash and the backslash separate folder levels here: archives
// made on Windows may use either.
constexpr std::string_view kSeparators = "/\\";

// Joins folders and base name when base names clash, in the order tried.
// " - " keeps "Chapter 1/" before "Chapter 10/" (a blank sorts below a
// digit, as "/" does); the others serve names where it would not.
constexpr std::string_view kJoiners[] = {" - ", ".", "_"};

bool IsFolderName(std::string_view name) {
  return !name.empty() && kSeparators.find(name.back()) != std::string_view::npos;
}

std::size_t BaseNameStart(std::string_view name) {
  const std::size_t cut = name.find_last_of(kSeparators);
  return cut == std::string_view::npos ? 0 : cut + 1;
}

std::string_view BaseName(std::string_view name) { return name.substr(BaseNameStart(name)); }

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
  return lowered;
}

// The name with every separator made "/", so that both spellings of a path meet.
std::string Slashed(std::string_view name) {
  std::string slashed(name);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return slashed;
}

// Every path the archive names, files and folders alike (folders also when
// only their files have entries), slashed and without a trailing "/".
std::set<std::string> PathsNamed(const std::vector<ZipEntry>& entries) {
  std::set<std::string> paths;
  for (const ZipEntry& entry : entries) {
    std::string path = Slashed(entry.name);
    while (!path.empty() && path.back() == '/') path.pop_back();
    for (std::size_t cut = path.find('/'); cut != std::string::npos; cut = path.find('/', cut + 1)) {
      paths.insert(path.substr(0, cut));
    }
    paths.insert(std::move(path));
  }
  return paths;
}

// The "__MACOSX" folder that macOS archivers add, or a "._name" file (the
// Finder metadata of "name") beside an entry called "name".
bool IsMacOsJunk(const ZipEntry& entry, const std::set<std::string>& paths) {
  const std::string path = Slashed(entry.name);
  if (path == "__MACOSX" || path.starts_with("__MACOSX/")) return true;
  const std::size_t start = BaseNameStart(path);
  if (path.compare(start, 2, "._") != 0 || path.size() == start + 2) return false;
  return paths.contains(path.substr(0, start) + path.substr(start + 2));
}

// A ComicInfo document or gallery metadata file, which later stages look for.
bool IsDocument(std::string_view base_name) {
  const std::string lowered = Lowered(base_name);
  return lowered == "comicinfo.xml" || lowered == ".metadata";
}

struct Candidate {
  std::size_t index;
  std::string_view name;     // decoded, as compared
  std::string_view written;  // as written (NameToWrite)
  bool utf8;
};

// The name's folders and base name joined by `joiner`.
std::string Joined(std::string_view name, std::string_view joiner) {
  std::string joined;
  for (const char c : name) {
    if (kSeparators.find(c) != std::string_view::npos) {
      joined.append(joiner);
    } else {
      joined.push_back(c);
    }
  }
  return joined;
}

// Two different files that share `name` (a name repeated by one entry is
// no clash: those entries were already side by side).
std::optional<std::pair<std::string_view, std::string_view>> FirstClash(const std::vector<Candidate>& files,
                                                                        const std::vector<std::string>& new_names) {
  std::map<std::string_view, std::string_view> old_name_of;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto [earlier, added] = old_name_of.emplace(new_names[i], files[i].name);
    if (!added && earlier->second != files[i].name) return std::pair{earlier->second, files[i].name};
  }
  return std::nullopt;
}

// Whether sorting the new names lists the pages as sorting the old ones does.
template <typename Less>
bool KeepsOrder(const std::vector<std::string_view>& old_names, const std::vector<std::string_view>& new_names,
                Less less) {
  std::vector<std::size_t> by_old(old_names.size());
  std::iota(by_old.begin(), by_old.end(), 0);
  std::vector<std::size_t> by_new = by_old;
  std::stable_sort(by_old.begin(), by_old.end(),
                   [&](std::size_t a, std::size_t b) { return less(old_names[a], old_names[b]); });
  std::stable_sort(by_new.begin(), by_new.end(),
                   [&](std::size_t a, std::size_t b) { return less(new_names[a], new_names[b]); });
  return by_old == by_new;
}

bool ByteLess(std::string_view a, std::string_view b) { return a < b; }

// The names joined by `joiner`, when they are distinct and keep the pages'
// order; documents whose base name is their own keep it.
std::optional<std::vector<std::string>> JoinedNames(const std::vector<Candidate>& files, std::string_view joiner) {
  std::map<std::string, std::size_t> base_name_uses;
  for (const Candidate& file : files) ++base_name_uses[std::string(BaseName(file.name))];
  std::vector<std::string> names;
  std::vector<std::string_view> old_pages;
  std::vector<std::size_t> pages;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string_view base = BaseName(files[i].name);
    if (IsDocument(base) && base_name_uses[std::string(base)] == 1) {
      names.emplace_back(base);
    } else {
      names.push_back(Joined(files[i].name, joiner));
      old_pages.push_back(files[i].name);
      pages.push_back(i);
    }
  }
  if (FirstClash(files, names)) return std::nullopt;
  std::vector<std::string_view> new_pages;
  new_pages.reserve(pages.size());
  for (const std::size_t i : pages) new_pages.push_back(names[i]);
  if (!KeepsOrder(old_pages, new_pages, ByteLess) || !KeepsOrder(old_pages, new_pages, NaturalLess)) {
    return std::nullopt;
  }
  return names;
}

// The name to write: the written bytes cut or joined as the decoded name is.
// Stored bytes of an unknown code page are cut after their last "/" or "\"
// byte, which is where the decoded name is cut, since code page 437 maps
// bytes below 0x80 to themselves. In a double-byte code page such as
// Shift-JIS a second byte can be 0x5C, and the name is then cut inside a
// character: the code page cannot be known, so it is cut there all the same.
FlattenedName Written(const Candidate& file, std::string_view new_name, std::string_view joiner) {
  if (file.utf8) return {file.index, std::string(new_name), true};
  const bool joined = new_name != BaseName(file.name);
  return {file.index, joined ? Joined(file.written, joiner) : std::string(BaseName(file.written)), false};
}

}  // namespace

std::vector<FlattenedName> FlattenedNames(const std::string& zip_path, const std::vector<ZipEntry>& entries) {
  const std::set<std::string> paths = PathsNamed(entries);
  std::vector<Candidate> files;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const ZipEntry& entry = entries[index];
    if (IsFolderName(entry.name) || IsMacOsJunk(entry, paths)) continue;
    const ZipNameBytes written = entry.NameToWrite();
    files.push_back({index, entry.name, written.bytes, written.utf8});
  }

  std::vector<std::string> base_names;
  base_names.reserve(files.size());
  for (const Candidate& file : files) base_names.emplace_back(BaseName(file.name));
  const auto clash = FirstClash(files, base_names);
  std::string_view joiner;
  std::vector<std::string> names = base_names;
  if (clash) {
    const auto joinable = std::find_if(std::begin(kJoiners), std::end(kJoiners), [&](std::string_view candidate) {
      return JoinedNames(files, candidate).has_value();
    });
    if (joinable == std::end(kJoiners)) {
      std::string detail = "\"";
      detail.append(clash->first).append("\" and \"").append(clash->second);
      detail.append("\" would both become \"").append(BaseName(clash->first));
      detail.append("\", and no names joined from their folders keep the pages apart and in order; ");
      detail.append("the archive is left as it is");
      RaiseFailure(FailureKind::kArchiveUnsafe, zip_path, std::move(detail));
    }
    joiner = *joinable;
    names = *JoinedNames(files, joiner);
  }

  std::vector<FlattenedName> flattened;
  for (std::size_t i = 0; i < files.size(); ++i) flattened.push_back(Written(files[i], names[i], joiner));
  return flattened;
}
