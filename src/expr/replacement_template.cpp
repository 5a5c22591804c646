/*
 * Turns a replacement string into literal pieces and group references, checked against the
 * pattern's groups, and expands them for a match. PrepareReplacement handles the text run by run:
 * path text goes in verbatim, while typed text passes through ReadTyped, which rewrites "$" digits
 * and hands each backslash to ReadEscape and its readers. They share one TemplateBuilder, which
 * gathers the pieces and holds the reason for a failure. AppendReplacement then needs just the
 * finished template and the texts of the match.
 */
#include "expr/replacement_template.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "expr/utf8_chars.h"
#include "util/text.h"

namespace {

constexpr auto npos = std::string_view::npos;

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

unsigned DigitValue(char digit) { return static_cast<unsigned>(digit - '0'); }

// "$" + one or more decimal digits (any script) becomes a backslash + the
// same digits, so that "$2" and "\2" are read alike afterwards.
std::string ConvertDollarGroups(std::string_view replacement) {
  std::string out;
  out.reserve(replacement.size());
  std::size_t at = 0;
  while (at < replacement.size()) {
    if (replacement[at] == '$') {
      std::size_t end = at + 1;
      while (end < replacement.size() && IsDecimalDigitAt(replacement, end)) end += CharLength(replacement, end);
      // A "$" without a digit falls through and stays literal, so "$$1" becomes "$\1". Digits of
      // other scripts are converted too, but ReadEscape resolves ASCII digits only, so such a
      // digit ends up as text behind a literal backslash.
      if (end > at + 1) {
        out += '\\';
        out.append(replacement.substr(at + 1, end - at - 1));
        at = end;
        continue;
      }
    }
    out += replacement[at++];
  }
  return out;
}

// A group name: a letter or "_", then letters, digits and "_".
bool IsGroupName(std::string_view name) {
  std::size_t at = 0;
  while (at < name.size()) {
    const UChar32 c = DecodeUtf8At(name, at).code_point;
    // A negative code point is refused before the ICU lookups. A digit is refused in first place,
    // so "2nd" is no name.
    const bool allowed = c == '_' || (c >= 0 && (u_isalpha(c) || (at > 0 && u_isdigit(c))));
    if (!allowed) return false;
    at += CharLength(name, at);
  }
  return !name.empty();
}

class TemplateBuilder {
 public:
  void AddText(std::string_view text) {
    if (text.empty()) return;
    // Neighbouring texts merge into one piece, so literal text split up by escapes still costs a
    // single append per match.
    if (pieces_.empty() || !std::holds_alternative<std::string>(pieces_.back())) pieces_.emplace_back(std::string());
    std::get<std::string>(pieces_.back()).append(text);
  }

  // Octal codes name the characters U+0000 to U+00FF.
  void AddCodePoint(unsigned code) {
    // Two bytes are enough because the readers pass at most 0377. For "\351" the code is 233
    // (0xE9), which gives the UTF-8 bytes 0xC3 0xA9.
    char bytes[2];
    if (code < 0x80) {
      bytes[0] = static_cast<char>(code);
      AddText(std::string_view(bytes, 1));
    } else {
      bytes[0] = static_cast<char>(0xC0 | (code >> 6));
      bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
      AddText(std::string_view(bytes, 2));
    }
  }

  void AddGroup(std::vector<std::uint32_t> numbers) { pieces_.emplace_back(GroupReference{std::move(numbers)}); }

  // Moves the pieces out, so it has to be the last call on the builder.
  ReplacementTemplate Take() { return std::move(pieces_); }

  // Records why the replacement is invalid; returns nullopt for the reader.
  std::nullopt_t Fail(std::string reason) {
    error_ = std::move(reason);
    return std::nullopt;
  }
  const std::string& Error() const { return error_; }

 private:
  ReplacementTemplate pieces_;
  std::string error_;
};

// Each reader gets the offset of the character after the backslash and
// returns the offset after the sequence, or nullopt when it is invalid.
using Next = std::optional<std::size_t>;

std::string GroupCountText(std::uint32_t count) {
  if (count == 0) return "the pattern has no groups";
  return "the pattern has " + std::to_string(count) + (count == 1 ? " group" : " groups");
}

std::nullopt_t NoSuchGroup(TemplateBuilder& out, std::string_view number, const PatternGroups& groups) {
  return out.Fail("group " + std::string(number) + " does not exist (" + GroupCountText(groups.count) + ")");
}

// "\g<name>" or "\g<number>"; at is the offset of the "g".
Next ReadNamedGroup(std::string_view text, std::size_t at, const PatternGroups& groups, TemplateBuilder& out) {
  if (at + 1 >= text.size() || text[at + 1] != '<') return out.Fail("\\g is not followed by <name>");
  const std::size_t close = text.find('>', at + 2);
  if (close == npos) return out.Fail("\\g< has no closing >");
  const std::string_view name = text.substr(at + 2, close - at - 2);
  if (name.empty()) return out.Fail("\\g<> names no group");

  // Digits are tried first, so they are a number and not a name. "\g<0>" passes the range check
  // and stands for the whole match.
  if (name.find_first_not_of("0123456789") == npos) {
    std::uint64_t number = 0;
    for (char c : name) {
      number = number * 10 + static_cast<unsigned>(c - '0');
      // Checking after each digit also prevents overflow: number is at most a 32-bit count before
      // it is multiplied by 10, which fits in 64 bits.
      if (number > groups.count) return NoSuchGroup(out, name, groups);
    }
    out.AddGroup({static_cast<std::uint32_t>(number)});
    return close + 1;
  }
  if (!IsGroupName(name)) return out.Fail("\\g<" + std::string(name) + "> is not a group name");
  const auto found = groups.names.find(name);
  if (found == groups.names.end()) return out.Fail("the pattern has no group named " + std::string(name));
  // All numbers behind a duplicate name are kept; which one applies is known only per match, in
  // AppendReplacement.
  out.AddGroup(found->second);
  return close + 1;
}

// "\1" to "\99", or "\ooo" when three octal digits follow the backslash.
Next ReadNumberedGroup(std::string_view text, std::size_t at, const PatternGroups& groups, TemplateBuilder& out) {
  // Octal wins over a group number: "\123" is the character 83, "S", even if group 12 exists.
  // "\128" is not octal, so it is group 12 followed by "8".
  const bool octal =
      at + 2 < text.size() && IsOctalDigit(text[at]) && IsOctalDigit(text[at + 1]) && IsOctalDigit(text[at + 2]);
  if (octal) {
    const unsigned code = DigitValue(text[at]) * 64 + DigitValue(text[at + 1]) * 8 + DigitValue(text[at + 2]);
    if (code > 0377) return out.Fail("octal code \\" + std::string(text.substr(at, 3)) + " is above \\377");
    out.AddCodePoint(code);
    return at + 3;
  }
  std::uint32_t number = DigitValue(text[at]);
  std::size_t next = at + 1;
  // A second digit is always taken, whatever the group count: with five groups "\12" is an error,
  // not group 1 and "2". "\g<1>2" writes the latter.
  if (next < text.size() && IsAsciiDigit(text[next])) number = number * 10 + DigitValue(text[next++]);
  if (number > groups.count) return NoSuchGroup(out, std::to_string(number), groups);
  out.AddGroup({number});
  return next;
}

// "\0" and up to two more octal digits.
Next ReadOctalZero(std::string_view text, std::size_t at, TemplateBuilder& out) {
  // The "0" itself adds nothing, so reading starts after it. "\012" gives 10, "\0123" gives 10
  // followed by the text "3", and "\08" gives a NUL followed by "8".
  unsigned code = 0;
  std::size_t next = at + 1;
  while (next < text.size() && next < at + 3 && IsOctalDigit(text[next])) code = code * 8 + DigitValue(text[next++]);
  out.AddCodePoint(code);
  return next;
}

std::optional<char> ControlCharacter(char letter) {
  switch (letter) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    default: return std::nullopt;
  }
}

Next ReadEscape(std::string_view text, std::size_t at, const PatternGroups& groups, TemplateBuilder& out) {
  if (at >= text.size()) return out.Fail("a backslash ends the replacement");
  const char c = text[at];
  if (c == 'g') return ReadNamedGroup(text, at, groups, out);
  // Tested before the group digits, so "\0" is a NUL character and never the whole match.
  if (c == '0') return ReadOctalZero(text, at, out);
  if (c >= '1' && c <= '9') return ReadNumberedGroup(text, at, groups, out);
  if (c == '\\') {
    out.AddText("\\");
    return at + 1;
  }
  if (const auto control = ControlCharacter(c)) {
    out.AddText(std::string_view(&*control, 1));
    return at + 1;
  }
  // Letters not handled above are errors, so a mistyped escape is reported instead of ending up in
  // the output.
  if (IsAsciiLetter(c)) return out.Fail("unknown escape \\" + std::string(1, c));
  // Any other character keeps its backslash: "\." stays "\.".
  const std::string_view following = CharAt(text, at);
  out.AddText("\\");
  out.AddText(following);
  return at + following.size();
}

// Reads typed text into out. A backslash that ends it while text from a
// path follows has nothing typed to escape and stands for itself, as a
// backslash before punctuation does.
bool ReadTyped(std::string_view typed, bool path_follows, const PatternGroups& groups, TemplateBuilder& out) {
  // Converting each typed run on its own keeps a "$" at its end from joining digits at the start
  // of the path text behind it.
  const std::string text = ConvertDollarGroups(typed);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t backslash = text.find('\\', at);
    if (backslash == npos) {
      out.AddText(std::string_view(text).substr(at));
      break;
    }
    out.AddText(std::string_view(text).substr(at, backslash - at));
    // Only an unpaired backslash gets here, since ReadEscape consumes both halves of "\\". Without
    // path text behind it, ReadEscape rejects it.
    if (backslash + 1 == text.size() && path_follows) {
      out.AddText("\\");
      break;
    }
    const Next next = ReadEscape(text, backslash + 1, groups, out);
    if (!next) return false;
    at = *next;
  }
  return true;
}

}  // namespace

std::optional<ReplacementTemplate> PrepareReplacement(std::string_view replacement, const PatternGroups& groups,
                                                      std::string* error) {
  return PrepareReplacement(MarkedText::Typed(replacement), groups, error);
}

std::optional<ReplacementTemplate> PrepareReplacement(const MarkedText& replacement, const PatternGroups& groups,
                                                      std::string* error) {
  TemplateBuilder out;
  bool valid = true;
  const std::string_view text = replacement.text;
  ForEachRun(text, replacement.from_path, [&](std::string_view run, bool from_path) {
    // Later runs are skipped after a failure, so the first reason is the one reported.
    if (!valid) return;
    if (from_path) {
      out.AddText(run);
      return;
    }
    // The run is a view into text, so comparing end pointers tells whether it is the last one.
    // Whatever follows a typed run came from a path.
    const bool path_follows = run.data() + run.size() != text.data() + text.size();
    valid = ReadTyped(run, path_follows, groups, out);
  });
  if (!valid) {
    // On success the caller's string is not touched.
    if (error) *error = out.Error();
    return std::nullopt;
  }
  return out.Take();
}

bool AppendReplacement(std::string& out, const ReplacementTemplate& replacement, MatchGroups match,
                       std::size_t max_size) {
  const auto append = [&](std::string_view text) {
    // Capping out.size() at max_size keeps the unsigned subtraction from wrapping. With a limit of
    // 8, an out of 6 bytes has room for 2, and one of 10 bytes has room for 0.
    if (text.size() > max_size - std::min(out.size(), max_size)) return false;
    out += text;
    return true;
  };
  for (const ReplacementPiece& piece : replacement) {
    if (const auto* text = std::get_if<std::string>(&piece)) {
      if (!append(*text)) return false;
      continue;
    }
    for (std::uint32_t number : std::get<GroupReference>(piece).numbers) {
      // A group that matched an empty text counts as taking part and ends the search. If none of
      // the numbers took part, the reference adds nothing.
      if (number < match.size() && match[number]) {
        if (!append(*match[number])) return false;
        break;
      }
    }
  }
  return true;
}
