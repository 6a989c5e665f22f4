#include "base/json_scan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/strings.h"

namespace zumira::base {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The four hex digits at s[i], or -1.
int Hex4(std::string_view s, size_t i) {
  if (i > s.size() || s.size() - i < 4) return -1;
  int v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    int h = HexDigitValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF) that starts at the non-ASCII byte s[i]; 0 when there is none.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  auto cont = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
  unsigned char c = at(0);
  size_t left = s.size() - i;
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && at(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && at(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && at(1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && at(1) > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Whether a number token (valid JSON) converts to a finite double, as the parser requires.
bool FiniteAsDouble(std::string_view num) {
  double d;
  auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), d);
  if (ec != std::errc::result_out_of_range) return ec == std::errc() && std::isfinite(d);
  // Out of range is overflow or underflow: the decimal exponent of the first significant digit
  // tells which (underflow becomes 0, which is fine).
  size_t i = num.starts_with('-') ? 1 : 0;
  long long lead = -1, int_digits = 0, pos = 0, exp = 0;
  bool fraction = false;
  for (; i < num.size(); ++i) {
    char c = num[i];
    if (c == '.') {
      fraction = true;
    } else if (c == 'e' || c == 'E') {
      ++i;
      bool negative = i < num.size() && num[i] == '-';
      if (i < num.size() && (num[i] == '-' || num[i] == '+')) ++i;
      for (; i < num.size(); ++i) exp = std::min<long long>(exp * 10 + (num[i] - '0'), 1'000'000'000);
      if (negative) exp = -exp;
      break;
    } else {
      if (!fraction) ++int_digits;
      if (lead < 0 && c != '0') lead = pos;
      ++pos;
    }
  }
  if (lead < 0) return true;
  return exp + (int_digits - 1 - lead) <= 0;
}

// The digits of an integer token as int64 when it fits; false when it does not fit uint64
// either (the caller then checks it as a double).
bool ReadInteger(std::string_view digits, bool negative, JsonNumber& out) {
  uint64_t magnitude = 0;
  for (char c : digits) {
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (UINT64_MAX - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  constexpr uint64_t kInt64Limit = static_cast<uint64_t>(INT64_MAX);
  if (negative && magnitude <= kInt64Limit + 1) {
    out.is_int64 = true;
    out.int64 = magnitude == kInt64Limit + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  } else if (!negative && magnitude <= kInt64Limit) {
    out.is_int64 = true;
    out.int64 = static_cast<int64_t>(magnitude);
  }
  return true;  // an unsigned beyond int64 is still an integer, just not an int64
}

// The kinds of the containers open during SkipJsonValue, a bit each (set for an object); the
// first 512 live on the stack, deeper ones on the heap.
class OpenContainers {
 public:
  size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  void Push(bool object) {
    size_t word = size_ / 64;
    if (word >= kInlineWords && word - kInlineWords >= more_.size()) more_.push_back(0);
    uint64_t bit = uint64_t{1} << (size_ % 64);
    uint64_t& w = Word(word);
    w = object ? (w | bit) : (w & ~bit);
    ++size_;
  }
  bool TopIsObject() { return Word((size_ - 1) / 64) >> ((size_ - 1) % 64) & 1; }
  void Pop() { --size_; }

 private:
  static constexpr size_t kInlineWords = 8;
  uint64_t& Word(size_t w) { return w < kInlineWords ? inline_[w] : more_[w - kInlineWords]; }

  std::array<uint64_t, kInlineWords> inline_{};
  std::vector<uint64_t> more_;
  size_t size_ = 0;
};

// An object member's name and colon, at or after s[i]: the position after the colon.
size_t SkipMemberName(std::string_view s, size_t i) {
  i = SkipJsonSpace(s, i);
  if (i >= s.size() || s[i] != '"') return kJsonBad;
  i = SkipJsonSpace(s, ScanJsonString(s, i));
  if (i >= s.size() || s[i] != ':') return kJsonBad;
  return i + 1;
}

}  // namespace

size_t ScanJsonStringFrom(std::string_view s, size_t i, size_t from, std::string* decoded) {
  size_t run = i + 1;  // start of the text not yet appended
  i = from;
  for (;;) {
    while (i < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i;
      } else {
        size_t n = Utf8SequenceLength(s, i);
        if (n == 0) return kJsonBad;
        i += n;
      }
    }
    if (decoded) decoded->append(s.data() + run, i - run);
    if (i >= s.size() || static_cast<unsigned char>(s[i]) < 0x20) return kJsonBad;
    if (s[i] == '"') return i + 1;
    if (++i >= s.size()) return kJsonBad;  // after the backslash
    char escaped;
    switch (s[i++]) {
      case '"': escaped = '"'; break;
      case '\\': escaped = '\\'; break;
      case '/': escaped = '/'; break;
      case 'b': escaped = '\b'; break;
      case 'f': escaped = '\f'; break;
      case 'n': escaped = '\n'; break;
      case 'r': escaped = '\r'; break;
      case 't': escaped = '\t'; break;
      case 'u': {
        int cp = Hex4(s, i);
        if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return kJsonBad;
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {  // a high surrogate needs a low one next
          if (s.size() - i < 2 || s[i] != '\\' || s[i + 1] != 'u') return kJsonBad;
          int low = Hex4(s, i + 2);
          if (low < 0xDC00 || low > 0xDFFF) return kJsonBad;
          i += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (decoded) AppendRune(*decoded, static_cast<char32_t>(cp));
        run = i;
        continue;
      }
      default: return kJsonBad;
    }
    if (decoded) decoded->push_back(escaped);
    run = i;
  }
}

size_t ScanJsonNumber(std::string_view s, size_t i, JsonNumber* number) {
  size_t start = i;
  bool negative = i < s.size() && s[i] == '-';
  if (negative) ++i;
  size_t digits = i;
  if (i >= s.size() || !IsDigit(s[i])) return kJsonBad;
  if (s[i] == '0') {
    ++i;
  } else {
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  bool integer = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i >= s.size() || !IsDigit(s[i])) return kJsonBad;
    while (i < s.size() && IsDigit(s[i])) ++i;
    integer = false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !IsDigit(s[i])) return kJsonBad;
    while (i < s.size() && IsDigit(s[i])) ++i;
    integer = false;
  }
  JsonNumber read;
  if (integer && ReadInteger(s.substr(digits, i - digits), negative, read)) {
    if (number) *number = read;
    return i;
  }
  if (number) *number = JsonNumber{};
  return FiniteAsDouble(s.substr(start, i - start)) ? i : kJsonBad;
}

size_t ScanJsonLiteral(std::string_view s, size_t i) {
  std::string_view rest = s.substr(std::min(i, s.size()));
  for (std::string_view word : {"true", "false", "null"}) {
    if (rest.starts_with(word)) return i + word.size();
  }
  return kJsonBad;
}

size_t ScanJsonScalar(std::string_view s, size_t i) {
  if (i >= s.size()) return kJsonBad;
  char c = s[i];
  if (c == '"') return ScanJsonString(s, i);
  if (c == '-' || IsDigit(c)) return ScanJsonNumber(s, i);
  return ScanJsonLiteral(s, i);
}

size_t SkipJsonValue(std::string_view s, size_t i, size_t max_depth) {
  i = SkipJsonSpace(s, i);
  if (i < s.size() && s[i] != '[' && s[i] != '{') return ScanJsonScalar(s, i);  // no containers to track
  OpenContainers open;
  for (;;) {
    // One value; a container that opens is entered and its first element read next.
    i = SkipJsonSpace(s, i);
    if (i >= s.size()) return kJsonBad;
    if (s[i] == '[' || s[i] == '{') {
      if (open.Size() >= max_depth) return kJsonBad;
      bool object = s[i] == '{';
      i = SkipJsonSpace(s, i + 1);
      if (i < s.size() && s[i] == (object ? '}' : ']')) {
        ++i;  // empty: a whole value
      } else {
        open.Push(object);
        if (object) i = SkipMemberName(s, i);
        if (i == kJsonBad) return kJsonBad;
        continue;
      }
    } else {
      i = ScanJsonScalar(s, i);
      if (i == kJsonBad) return kJsonBad;
    }
    // After a value: close containers until one takes another element.
    for (;;) {
      if (open.Empty()) return i;
      i = SkipJsonSpace(s, i);
      if (i >= s.size()) return kJsonBad;
      bool object = open.TopIsObject();
      if (s[i] == ',') {
        ++i;
        if (object) i = SkipMemberName(s, i);
        if (i == kJsonBad) return kJsonBad;
        break;
      }
      if (s[i] != (object ? '}' : ']')) return kJsonBad;
      ++i;
      open.Pop();
    }
  }
}

bool JsonNestingWithin(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace zumira::base
