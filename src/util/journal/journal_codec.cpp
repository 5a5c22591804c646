/*
 * Turns a run's header and its records into single JSON lines and back. The encoders build a JSON
 * object and dump it compactly, so the newline they add is the only one in the line. Both decoders
 * go through ParseLine, which checks the format number, and then tell a header from a record by
 * the key "run" or "archive". A missing key, a wrong type or bad hex throws on the way, and the
 * decoder turns that into an empty result.
 */
#include "util/journal/journal_codec.h"

#include <cstdint>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr int kFormatVersion = 1;

std::string ToHex(std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // A plain char may be negative and would give a wrong index; as unsigned, 0xE9 splits into 14
    // and 9 and is written "e9".
    const auto byte = static_cast<unsigned char>(c);
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0xF];
  }
  return hex;
}

// Takes lower-case digits only, as ToHex writes them: an "A" throws, and the whole line then reads
// as nothing.
int HexValue(char digit) {
  const std::size_t at = kHexDigits.find(digit);
  if (at == std::string_view::npos) throw std::invalid_argument("not a hex digit");
  return static_cast<int>(at);
}

std::string FromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex text");
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    // "e9" gives 14 * 16 + 9 = 233, the byte ToHex started from. The even length checked above
    // keeps at + 1 inside the text.
    bytes += static_cast<char>(HexValue(hex[at]) * 16 + HexValue(hex[at + 1]));
  }
  return bytes;
}

json EncodeName(const JournalName& name) { return {{"hex", ToHex(name.bytes)}, {"utf8", name.utf8}}; }

JournalName DecodeName(const json& value) {
  return {FromHex(value.at("hex").get<std::string>()), value.at("utf8").get<bool>()};
}

std::optional<json> ParseLine(std::string_view line) {
  json value = json::parse(line, nullptr, /*allow_exceptions=*/false);
  // Text that is not JSON parses to a discarded value, which is no object and so ends here too.
  // The object test must come first, because value() throws on anything else; a missing "format"
  // counts as 0 and is turned away.
  if (!value.is_object() || value.value("format", 0) != kFormatVersion) return std::nullopt;
  return value;
}

}  // namespace

std::string EncodeHeader(const RunHeader& header) {
  const json value = {{"format", kFormatVersion},      {"run", header.id},  {"started", header.started},
                      {"epoch", header.started_epoch}, {"cwd", header.cwd}, {"arguments", header.arguments}};
  // The folder and the arguments are plain strings here, and a strict dump throws on bytes that
  // are not UTF-8. They become replacement characters instead, so such text does not come back
  // byte for byte.
  return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string EncodeRecord(const JournalRecord& record) {
  json renamed = json::array();
  for (const RenamedEntry& entry : record.change.renamed) {
    renamed.push_back({{"before", EncodeName(entry.before)}, {"after", EncodeName(entry.after)}});
  }
  json dropped = json::array();
  for (const JournalName& name : record.change.dropped) dropped.push_back(EncodeName(name));
  json documents = json::array();
  for (const DocumentChange& document : record.change.documents) {
    // A null "previous" means the rewrite created the document, while "" means it stood there
    // empty; DecodeRecord keeps the two apart.
    documents.push_back({{"name", EncodeName(document.name)},
                         {"previous", document.previous ? json(ToHex(*document.previous)) : json(nullptr)}});
  }
  const FileVersion& left = record.left;
  const json value = {
      {"format", kFormatVersion},
      {"archive", ToHex(record.archive)},
      {"left",
       {{"device", static_cast<std::uint64_t>(left.id.device)},
        {"inode", static_cast<std::uint64_t>(left.id.inode)},
        {"size", left.size},
        {"mtime", left.mtime_seconds},
        {"mtime_ns", left.mtime_nanoseconds}}},
      {"renamed", renamed},
      {"dropped", dropped},
      {"documents", documents},
  };
  // The strict dump is enough here: paths, names and documents are all hex by now, so no byte is
  // left that it could throw on.
  return value.dump() + "\n";
}

std::optional<RunHeader> DecodeHeader(std::string_view line) {
  try {
    const std::optional<json> value = ParseLine(line);
    if (!value || !value->contains("run")) return std::nullopt;
    return RunHeader{value->at("run").get<std::string>(), value->at("started").get<std::string>(),
                     value->at("epoch").get<long long>(), value->at("cwd").get<std::string>(),
                     value->at("arguments").get<std::vector<std::string>>()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<JournalRecord> DecodeRecord(std::string_view line) {
  try {
    const std::optional<json> value = ParseLine(line);
    if (!value || !value->contains("archive")) return std::nullopt;
    // Filled step by step but returned only at the end, so a throw halfway never lets a partly
    // read record out.
    JournalRecord record;
    record.archive = FromHex(value->at("archive").get<std::string>());
    const json& left = value->at("left");
    record.left = {{static_cast<dev_t>(left.at("device").get<std::uint64_t>()),
                    static_cast<ino_t>(left.at("inode").get<std::uint64_t>())},
                   left.at("size").get<std::int64_t>(),
                   left.at("mtime").get<std::int64_t>(),
                   left.at("mtime_ns").get<std::int64_t>()};
    for (const json& entry : value->at("renamed")) {
      record.change.renamed.push_back({DecodeName(entry.at("before")), DecodeName(entry.at("after"))});
    }
    for (const json& name : value->at("dropped")) record.change.dropped.push_back(DecodeName(name));
    for (const json& document : value->at("documents")) {
      const json& previous = document.at("previous");
      record.change.documents.push_back(
          {DecodeName(document.at("name")),
           previous.is_null() ? std::nullopt : std::optional<std::string>(FromHex(previous.get<std::string>()))});
    }
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
