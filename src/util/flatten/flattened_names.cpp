#include "util/flatten/flattened_names.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <span>
#include <string_view>

#include "util/archive/document_entry.h"
#include "util/failure.h"
#include "util/flatten/folder_separators.h"
#include "util/flatten/natural_order.h"
#include "util/text.h"

namespace {

// Joins folders and base name when base names clash, in the order tried.
// " - " keeps "Chapter 1/" before "Chapter 10/" (a blank sorts below a
// digit, as "/" does); the others serve names where it would not.
constexpr std::string_view kJoiners[] = {" - ", ".", "_"};

// One file of the archive as flattening sees it.
struct Candidate {
  std::size_t index;
  std::string_view name;  // decoded, as readers look it up
  std::string path;       // decoded, every folder separator made "/"
  std::string written;    // the bytes to write, every folder separator made "/"
  bool utf8;
};

// The path's folders and base name joined by `joiner`.
std::string Joined(std::string_view path, std::string_view joiner) {
  std::string joined;
  joined.reserve(path.size());
  for (const char c : path) {
    if (c == '/') {
      joined.append(joiner);
    } else {
      joined.push_back(c);
    }
  }
  return joined;
}

bool IsMacOsFolder(std::string_view path) { return path == "__MACOSX" || path.starts_with("__MACOSX/"); }

bool IsAppleDoubleName(std::string_view path) {
  const std::string_view base = LastName(path);
  return base.size() > 2 && base.starts_with("._");
}

Candidate CandidateOf(std::size_t index, const ZipEntry& entry) {
  const ZipNameBytes stored = entry.NameToWrite();
  std::string written = SlashedFolders(stored.bytes, stored.utf8);
  std::string path =
      stored.utf8 ? written
                  : Cp437ToUtf8(std::span(reinterpret_cast<const unsigned char*>(written.data()), written.size()));
  return {index, entry.name, std::move(path), std::move(written), stored.utf8};
}

// The files to keep: no folder entries and no macOS junk.
std::vector<Candidate> FilesOf(const std::vector<ZipEntry>& entries, const AppleDoubleTest& is_apple_double) {
  std::vector<Candidate> files;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    Candidate file = CandidateOf(index, entries[index]);
    if (!file.path.empty() && file.path.back() == '/') continue;
    if (IsMacOsFolder(file.path) || (IsAppleDoubleName(file.path) && is_apple_double(index))) continue;
    files.push_back(std::move(file));
  }
  return files;
}

// How the files are named: each by its base name (no joiner), or by its
// folders joined, but for the document and a .metadata of its own name.
struct Naming {
  std::optional<std::string_view> joiner;
  std::optional<std::size_t> document;  // position in the files
  std::vector<bool> keeps_base;         // by position, when joined
};

std::string NewName(std::string_view slashed, const Naming& naming, std::size_t at) {
  if (!naming.joiner || naming.keeps_base[at]) return std::string(LastName(slashed));
  return Joined(slashed, *naming.joiner);
}

// A name that extractors refuse or rename, or that would be taken for the
// archive's document: never given to a file moved from a folder.
bool IsUnusable(const Candidate& file, std::string_view new_name, bool is_document) {
  if (new_name.empty() || new_name == "." || new_name == "..") return true;
  return !is_document && file.path.find('/') != std::string::npos && IsTopLevelComicInfo(new_name);
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

// What keeps `names` from being written, in words; nothing when they can be.
// Two different files that share a name clash (a name repeated by one entry
// is no clash: those entries were already side by side).
std::optional<std::string> FirstProblem(const std::vector<Candidate>& files, const std::vector<std::string>& names,
                                        const Naming& naming) {
  std::map<std::string_view, std::string_view> old_name_of;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (IsUnusable(files[i], names[i], naming.document == i)) {
      return Quoted(files[i].name) + " would be named " + Quoted(names[i]) +
             ", a name no page may have (empty, \".\", \"..\" or the document's)";
    }
    const auto [earlier, added] = old_name_of.emplace(names[i], files[i].name);
    if (!added && earlier->second != files[i].name) {
      return Quoted(earlier->second) + " and " + Quoted(files[i].name) + " would both become " + Quoted(names[i]);
    }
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

// The pages, those named by their folders, in the order of the old paths
// and of the new names alike.
bool PagesKeepOrder(const std::vector<Candidate>& files, const std::vector<std::string>& names, const Naming& naming) {
  std::vector<std::string_view> old_pages;
  std::vector<std::string_view> new_pages;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (naming.keeps_base[i]) continue;
    old_pages.push_back(files[i].path);
    new_pages.push_back(names[i]);
  }
  return KeepsOrder(old_pages, new_pages, ByteLess) && KeepsOrder(old_pages, new_pages, NaturalLess);
}

std::vector<std::string> DecodedNames(const std::vector<Candidate>& files, const Naming& naming) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) names.push_back(NewName(files[i].path, naming, i));
  return names;
}

// Which files keep their base name when the others are joined: the document,
// and a .metadata file whose base name no other file has.
std::vector<bool> BaseKeepers(const std::vector<Candidate>& files, std::optional<std::size_t> document) {
  std::map<std::string_view, std::size_t> base_name_uses;
  for (const Candidate& file : files) ++base_name_uses[LastName(file.path)];
  std::vector<bool> keeps(files.size(), false);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string_view base = LastName(files[i].path);
    keeps[i] = document == i || (AsciiLower(base) == ".metadata" && base_name_uses[base] == 1);
  }
  return keeps;
}

std::optional<std::size_t> DocumentOf(const std::vector<Candidate>& files) {
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const Candidate& file : files) paths.push_back(file.path);
  return ChooseComicInfoEntry(paths);
}

}  // namespace

std::vector<FlattenedName> FlattenedNames(const std::string& zip_path, const std::vector<ZipEntry>& entries,
                                          const AppleDoubleTest& is_apple_double) {
  const std::vector<Candidate> files = FilesOf(entries, is_apple_double);
  Naming naming{.joiner = std::nullopt, .document = DocumentOf(files), .keeps_base = {}};
  std::vector<std::string> names = DecodedNames(files, naming);
  if (const std::optional<std::string> problem = FirstProblem(files, names, naming)) {
    naming.keeps_base = BaseKeepers(files, naming.document);
    const auto joinable = std::find_if(std::begin(kJoiners), std::end(kJoiners), [&](std::string_view joiner) {
      naming.joiner = joiner;
      names = DecodedNames(files, naming);
      return !FirstProblem(files, names, naming) && PagesKeepOrder(files, names, naming);
    });
    if (joinable == std::end(kJoiners)) {
      RaiseFailure(FailureKind::kArchiveUnsafe, zip_path,
                   *problem + ", and no names joined from their folders keep the pages apart, usable and in order; " +
                       "the archive is left as it is");
    }
  }
  std::vector<FlattenedName> flattened;
  flattened.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    flattened.push_back({files[i].index, NewName(files[i].written, naming, i), files[i].utf8});
  }
  return flattened;
}
