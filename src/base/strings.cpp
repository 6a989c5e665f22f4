/*
 * Works on byte strings that may hold invalid UTF-8. Trimming, word splitting, Unicode
 * lower-casing, quoting and validation all step through the text by the length DecodeRune sets,
 * while Split, ReplaceAll and the ASCII helpers compare raw bytes. An invalid byte decodes as
 * U+FFFD with length 1 and a real U+FFFD has length 3, so callers need both values to tell them
 * apart. AppendRune is the way back from code point to bytes, used by ToLower and Quote.
 */
#include "base/strings.h"

#include <utf8proc.h>

#include <charconv>

namespace zumira::base {
namespace {

// A fixed table, independent of the locale. Zero-width characters such as U+200B are not in it and
// count as text.
bool IsSpaceRune(char32_t r) {
  switch (r) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return r >= 0x2000 && r <= 0x200A;
  }
}

char LowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool IsPrintRune(char32_t r) {
  if (r == ' ') return true;
  if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN: return false;
    default: return true;
  }
}

}  // namespace

// The caller must ensure i < s.size(), as the first byte is read unchecked. For E2 82 AC, r goes
// from 0x2 to 0x82 to 0x20AC.
char32_t DecodeRune(std::string_view s, size_t i, size_t& len) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  // Set before any check, so that each failing return lets the caller move on by exactly one byte.
  len = 1;
  if (c < 0x80) return c;
  size_t n;
  char32_t r, min;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    r = c & 0x1F;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    r = c & 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    r = c & 0x07;
    min = 0x10000;
  } else
    return 0xFFFD;
  if (i + n > s.size()) return 0xFFFD;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0xFFFD;
    r = (r << 6) | (b(i + k) & 0x3F);
  }
  // Comparing with min rejects overlong forms: C0 80 would decode to 0, below the 0x80 that two
  // bytes must reach. Surrogates and values past U+10FFFF are refused as well.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0xFFFD;
  len = n;
  return r;
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t r = DecodeRune(s, i, len);
    if (r == 0xFFFD && len == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return false;
    i += len;
  }
  return true;
}

// The length follows from the size of r alone, so the caller must pass a valid code point. U+20AC
// is written as E2 82 AC.
void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// The result points into the caller's buffer and is valid only as long as that buffer is.
std::string_view TrimView(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t len;
    char32_t r = DecodeRune(s, start, len);
    if (!IsSpaceRune(r) || (r == 0xFFFD && len == 1)) break;
    start += len;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last rune.
    size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
    size_t len;
    char32_t r = DecodeRune(s, k, len);
    // A rune that does not end exactly at end means malformed bytes at the tail. In "a" + space +
    // 0x80, k steps back to the space, whose length 1 falls short of end, so the stray byte and
    // the space stay.
    if (k + len != end || !IsSpaceRune(r)) break;
    end = k;
  }
  return s.substr(start, end - start);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

bool IsBlank(std::string_view s) { return TrimView(s).empty(); }

// Bytes of 0x80 and above pass unchanged, so UTF-8 sequences are never altered.
std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerASCII(c);
  return out;
}

// The byte length can change, because each mapped code point is encoded anew; the reserved size is
// only an estimate.
std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    char32_t r = DecodeRune(s, i, len);
    if (r == 0xFFFD && len == 1) {
      out.push_back(s[i]);  // an invalid byte stays as it was
    } else {
      AppendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r))));
    }
    i += len;
  }
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerASCII(a[i]) != LowerASCII(b[i])) return false;
  }
  return true;
}

// An empty needle is found in any haystack.
bool ContainsFoldASCII(std::string_view haystack, std::string_view needle) {
  return ToLowerASCII(haystack).find(ToLowerASCII(needle)) != std::string::npos;
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t r = DecodeRune(s, i, len);
    if (IsSpaceRune(r) && !(r == 0xFFFD && len == 1)) {
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
    } else {
      cur.append(s.substr(i, len));
    }
    i += len;
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty s gives one empty part. An
// empty separator returns the whole text as a single part.
std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  size_t pos = 0;
  while (true) {
    size_t next = s.find(sep, pos);
    if (next == std::string_view::npos) {
      out.emplace_back(s.substr(pos));
      return out;
    }
    out.emplace_back(s.substr(pos, next - pos));
    pos = next + sep.size();
  }
}

std::string JoinStrings(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position without advancing pos, and the loop would never
  // end.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t next = s.find(from, pos);
    if (next == std::string_view::npos) break;
    out.append(s.substr(pos, next - pos));
    out.append(to);
    // The search resumes after the match in s, so inserted text is not scanned again: "aa" to "a"
    // turns "aaa" into "aa".
    pos = next + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<int64_t> ParseDecimalInt64(std::string_view s) {
  // from_chars accepts a minus sign but no plus, so the plus is removed here. Without the second
  // test "+-5" would then parse as -5.
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // Covers empty text and overflow through ec, and trailing characters through end.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string Quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t r = DecodeRune(s, i, len);
    if (r == 0xFFFD && len == 1) {
      unsigned char b = static_cast<unsigned char>(s[i]);
      if (b >= 0x80) {
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 15];
        i += 1;
        continue;
      }
    }
    // Advances before the switch, since its cases jump straight to the next round of the loop.
    i += len;
    switch (r) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (IsPrintRune(r)) {
      AppendRune(out, r);
    } else if (r < 0x20 || r == 0x7F) {
      out += "\\x";
      out += hex[(r >> 4) & 15];
      out += hex[r & 15];
    } else if (r < 0x10000) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(r >> shift) & 15];
    } else {
      out += "\\U";
      for (int shift = 28; shift >= 0; shift -= 4) out += hex[(r >> shift) & 15];
    }
  }
  out += '"';
  return out;
}

std::string CutUTF8(std::string_view s, size_t max) {
  if (s.size() <= max) return std::string(s);
  // s[n] is the first byte dropped; while it is a continuation byte the cut would split a
  // character. With max 2, "a€" backs up to n = 1 and gives "a…". The ellipsis adds three bytes
  // beyond max.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n)) + "…";
}

}  // namespace zumira::base
