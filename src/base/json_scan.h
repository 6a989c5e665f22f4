// Reading JSON text without building a tree: white space, strings, numbers, literals, whole
// values and nesting depth, each accepting exactly what the JSON parser accepts (strict grammar,
// well-formed UTF-8, paired surrogate escapes, numbers that fit a double). Positions are byte
// offsets into the text; a scan that fails returns kJsonBad.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zumira::base {

// Deepest nesting of arrays and objects accepted in JSON from outside input: the JSON library
// copies, compares and writes nested values recursively, so deeper text would exhaust the stack.
inline constexpr size_t kMaxJsonInputDepth = 512;
// Deepest nesting of a JSON value that a reply is drawn with as a table; deeper JSON stays text.
inline constexpr size_t kMaxJsonTableDepth = 128;
// No limit: for scanners that keep their open containers off the call stack.
inline constexpr size_t kJsonUnlimitedDepth = SIZE_MAX;

inline constexpr size_t kJsonBad = std::string_view::npos;

inline bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first position at or after i that is not JSON white space.
inline size_t SkipJsonSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsJsonSpace(s[i])) ++i;
  return i;
}

// The string whose opening quote is s[i]: the position after its closing quote. Fails on a raw
// control character, an unknown escape, an unpaired surrogate escape, invalid UTF-8 or a missing
// end. With `decoded`, the string's text is appended to it (also the part before a failure).
size_t ScanJsonString(std::string_view s, size_t i, std::string* decoded = nullptr);
// The end of the plain text (no quote, escape, control or non-ASCII byte) that starts at s[i].
inline size_t PlainJsonTextEnd(std::string_view s, size_t i) {
  for (; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
  }
  return i;
}
// ScanJsonString from s[from] on, where s[i + 1, from) is plain text.
size_t ScanJsonStringFrom(std::string_view s, size_t i, size_t from, std::string* decoded);
inline size_t ScanJsonString(std::string_view s, size_t i, std::string* decoded) {
  size_t k = PlainJsonTextEnd(s, i + 1);  // a plain string, the common case, is read here
  if (k < s.size() && s[k] == '"') {
    if (decoded) decoded->append(s.data() + i + 1, k - i - 1);
    return k + 1;
  }
  return ScanJsonStringFrom(s, i, k, decoded);
}

// A number read by ScanJsonNumber: whether it is an integer within int64, and its value if so.
struct JsonNumber {
  bool is_int64 = false;
  int64_t int64 = 0;
};
// The number that starts at s[i]: the position after it. Fails when malformed or too large for a
// double (a tiny one that becomes 0 is fine).
size_t ScanJsonNumber(std::string_view s, size_t i, JsonNumber* number = nullptr);

// "true", "false" or "null" at s[i]: the position after it.
size_t ScanJsonLiteral(std::string_view s, size_t i);

// A string, number or literal at s[i]: the position after it.
size_t ScanJsonScalar(std::string_view s, size_t i);

// The value that starts at or after s[i] (white space skipped) with arrays and objects nested at
// most max_depth deep: the position just after it. Needs no recursion at any depth.
size_t SkipJsonValue(std::string_view s, size_t i, size_t max_depth = kJsonUnlimitedDepth);

// Whether "[" and "{" outside strings nest at most `limit` deep, without checking the grammar: a
// quick test of text about to be parsed (a closing bracket with none open is passed over).
bool JsonNestingWithin(std::string_view text, size_t limit);

}  // namespace zumira::base
