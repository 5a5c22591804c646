#include "comicinfo/gallery_metadata_json.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "util/failure.h"
#include "util/text.h"

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

using Object = GalleryJson::object_t;
using Members = Object::Container;  // the ordered object's own list of members

// Finds an object's members by key in constant time. The ordered object
// looks keys up one by one, which makes reading an object of n keys take
// time in n squared; this index holds positions into its member list.
class MemberIndex {
 public:
  explicit MemberIndex(const Members& members) : positions_(0, Hash{&members}, Equal{&members}) {}

  std::optional<std::size_t> Find(std::string_view key) const {
    const auto found = positions_.find(key);
    if (found == positions_.end()) return std::nullopt;
    return *found;
  }
  void Add(std::size_t position) { positions_.insert(position); }

 private:
  struct Hash {
    using is_transparent = void;
    const Members* members;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    std::size_t operator()(std::size_t position) const { return (*this)((*members)[position].first); }
  };
  struct Equal {
    using is_transparent = void;
    const Members* members;
    bool operator()(std::size_t a, std::size_t b) const { return a == b; }
    bool operator()(std::string_view key, std::size_t position) const { return (*members)[position].first == key; }
    bool operator()(std::size_t position, std::string_view key) const { return (*members)[position].first == key; }
  };
  std::unordered_set<std::size_t, Hash, Equal> positions_;
};

// How much of a container the reader keeps.
enum class Keep {
  kAll,             // everything inside it
  kTopMembers,      // the top-level object: the members the selection names
  kSectionMembers,  // a named member that is an object: the members listed for it
  kEmpty,           // the container itself, empty
  kNothing,         // neither the container nor anything inside it
};

struct Frame {
  GalleryJson* container = nullptr;  // null when not kept
  Keep keep = Keep::kNothing;
  const std::set<std::string, std::less<>>* section = nullptr;  // the members kept, for kSectionMembers
  std::optional<MemberIndex> index;                             // for a kept object
  GalleryJson* member = nullptr;  // in an object: where the value of the last key goes; null when dropped
  std::string key;                // in an object: the last key read
};

// Builds the document from the parser's events (nlohmann's SAX interface).
class Builder {
 public:
  using number_integer_t = GalleryJson::number_integer_t;
  using number_unsigned_t = GalleryJson::number_unsigned_t;
  using number_float_t = GalleryJson::number_float_t;
  using string_t = GalleryJson::string_t;
  using binary_t = GalleryJson::binary_t;

  explicit Builder(const GalleryJsonSelection* selection) : selection_(selection) {}

  GalleryJson Take() { return std::move(root_); }

  bool null() { return Scalar(nullptr); }
  bool boolean(bool value) { return Scalar(value); }
  bool number_integer(number_integer_t value) { return Scalar(value); }
  bool number_unsigned(number_unsigned_t value) { return Scalar(value); }
  bool number_float(number_float_t value, const string_t&) { return Scalar(value); }
  bool string(string_t& value) { return Scalar(std::move(value)); }
  bool binary(binary_t&) { return true; }  // JSON text has none

  bool start_object(std::size_t) { return Open(GalleryJson::object()); }
  bool start_array(std::size_t) { return Open(GalleryJson::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(string_t& key) {
    Frame& frame = open_.back();
    frame.member = nullptr;
    frame.key = key;
    if (!KeepsMember(frame, key)) return true;
    auto& members = static_cast<Members&>(*frame.container->get_ptr<Object*>());
    // A repeated key keeps its first place and takes the value read last.
    if (const auto position = frame.index->Find(key)) {
      frame.member = &members[*position].second;
      return true;
    }
    members.emplace_back(std::move(key), nullptr);
    frame.index->Add(members.size() - 1);
    frame.member = &members.back().second;
    return true;
  }

  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    RaiseFailure(FailureKind::kGalleryJson, "", error.what());
  }

 private:
  bool KeepsMember(const Frame& frame, std::string_view key) const {
    switch (frame.keep) {
      case Keep::kAll: return true;
      case Keep::kTopMembers: return selection_->members.find(key) != selection_->members.end();
      case Keep::kSectionMembers: return frame.section->find(key) != frame.section->end();
      default: return false;
    }
  }

  // Where a value that is read now goes, and how much of it to keep when it
  // is a container; null when it is dropped.
  GalleryJson* Slot(bool is_object, Keep& keep, const std::set<std::string, std::less<>>*& section) {
    keep = Keep::kNothing;
    if (open_.empty()) {
      keep = !selection_ ? Keep::kAll : is_object ? Keep::kTopMembers : Keep::kEmpty;
      return &root_;
    }
    Frame& parent = open_.back();
    if (!parent.container || parent.keep == Keep::kEmpty) return nullptr;
    if (parent.container->is_array()) {
      parent.container->push_back(nullptr);
      keep = Keep::kAll;
      return &parent.container->back();
    }
    if (!parent.member) return nullptr;
    keep = Keep::kAll;
    if (parent.keep == Keep::kTopMembers) {
      keep = is_object ? Keep::kSectionMembers : Keep::kEmpty;
      section = &selection_->members.find(parent.key)->second;
    }
    return parent.member;
  }

  void Count() {
    if (!selection_ || ++kept_ <= selection_->max_values) return;
    RaiseFailure(
        FailureKind::kGalleryValue, "",
        "the text holds more than " + std::to_string(selection_->max_values) + " values under the keys that are read");
  }

  bool Scalar(GalleryJson value) {
    Keep keep;
    const std::set<std::string, std::less<>>* section = nullptr;
    if (GalleryJson* slot = Slot(false, keep, section)) {
      Count();
      *slot = std::move(value);
    }
    return true;
  }

  bool Open(GalleryJson empty) {
    // Later steps walk the values recursively, so the depth is bounded here
    // rather than by the stack.
    if (open_.size() >= static_cast<std::size_t>(kMaxGalleryJsonDepth)) {
      RaiseFailure(FailureKind::kGalleryJson, "",
                   "parse error: nesting deeper than " + std::to_string(kMaxGalleryJsonDepth) + " levels");
    }
    Frame frame;
    GalleryJson* slot = Slot(empty.is_object(), frame.keep, frame.section);
    if (slot) {
      Count();
      *slot = std::move(empty);
      frame.container = slot;
      if (slot->is_object()) frame.index.emplace(static_cast<const Members&>(*slot->get_ptr<Object*>()));
    }
    open_.push_back(std::move(frame));
    return true;
  }

  bool Close() {
    open_.pop_back();
    return true;
  }

  const GalleryJsonSelection* selection_;
  GalleryJson root_;
  std::vector<Frame> open_;
  std::size_t kept_ = 0;
};

GalleryJson Parse(std::string_view text, const GalleryJsonSelection* selection) {
  // The JSON reader would skip a byte-order mark silently; the format has none.
  if (text.starts_with(kUtf8ByteOrderMark)) {
    RaiseFailure(FailureKind::kGalleryJson, "", "parse error at line 1, column 1: unexpected byte-order mark");
  }
  // The JSON reader takes a NUL byte for the end of the input and would accept
  // whatever follows it; JSON allows the character nowhere unescaped.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    RaiseFailure(FailureKind::kGalleryJson, "",
                 "parse error at byte offset " + std::to_string(nul) + ": unexpected NUL character");
  }
  Builder builder(selection);
  GalleryJson::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true, false);
  return builder.Take();
}

}  // namespace

void CheckStrictUtf8(std::string_view bytes) {
  if (const auto invalid = FindInvalidUtf8(bytes)) {
    RaiseFailure(FailureKind::kGalleryEncoding, "",
                 "not UTF-8 text: invalid byte " + HexByte(static_cast<unsigned char>(bytes[*invalid])) +
                     " at offset " + std::to_string(*invalid));
  }
}

GalleryJson ParseGalleryJson(std::string_view text) { return Parse(text, nullptr); }

GalleryJson ParseGalleryJson(std::string_view text, const GalleryJsonSelection& selection) {
  return Parse(text, &selection);
}
