/*
 * Converts whole strings to int64 or double and words its failures as Go's strconv does.
 * ParseIntText builds an unsigned magnitude digit by digit and applies the sign last.
 * ParseFloatText tries the words for infinity and NaN first, then checks the grammar itself and
 * leaves only the conversion to strtod_l. Both skip underscores while scanning and have
 * UnderscoreOK judge them afterwards on text that still has its sign and prefix.
 */
#include "base/number_text.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "base/strings.h"

namespace zumira::base {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

Error SyntaxError(std::string_view fn, std::string_view s) {
  return Error("strconv." + std::string(fn) + ": parsing " + Quote(s) + ": invalid syntax");
}

Error RangeError(std::string_view fn, std::string_view s) {
  return Error("strconv." + std::string(fn) + ": parsing " + Quote(s) + ": value out of range");
}

// Go's underscoreOK: underscores only between digits (a base prefix counts as a digit).
bool UnderscoreOK(std::string_view s) {
  // Holds the kind of the last character: '^' at the start, '0' for a digit or base prefix, '_'
  // for an underscore, '!' for anything else. So "1_000" and "0x_1" pass, "1__0" fails at the
  // second underscore, and "1_" fails at the final return.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Go's special(): "inf"/"infinity" with an optional sign, or "nan"; returns consumed length.
size_t SpecialFloat(std::string_view s, double& out) {
  if (s.empty()) return 0;
  auto prefix_fold = [](std::string_view a, std::string_view word) {
    size_t n = 0;
    while (n < a.size() && n < word.size() && Lower(a[n]) == word[n]) ++n;
    return n;
  };
  double sign = 1;
  size_t nsign = 0;
  std::string_view rest = s;
  if (s[0] == '+' || s[0] == '-') {
    if (s[0] == '-') sign = -1;
    nsign = 1;
    // A signed "nan" ends up compared with "infinity" below, matches nothing and yields 0.
    rest.remove_prefix(1);
  } else if (Lower(s[0]) == 'n') {
    if (prefix_fold(s, "nan") == 3) {
      out = std::nan("");
      return 3;
    }
    return 0;
  } else if (Lower(s[0]) != 'i') {
    return 0;
  }
  size_t n = prefix_fold(rest, "infinity");
  // A partial match counts as "inf" alone: "infin" matches 5 characters but reports 3, and
  // ParseFloatText then rejects it because text is left over.
  if (n > 3 && n < 8) n = 3;
  if (n == 3 || n == 8) {
    out = sign * HUGE_VAL;
    return nsign + n;
  }
  return 0;
}

// Go's readFloat syntax check; returns the length of the valid number prefix (0: none).
size_t FloatSyntaxLength(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool hex = false;
  // The prefix needs at least one character after it. A bare "0x" is read as the digit 0 with
  // length 1, which the caller rejects as shorter than the text.
  if (i + 2 < s.size() && s[i] == '0' && Lower(s[i + 1]) == 'x') {
    hex = true;
    i += 2;
  }
  bool underscores = false, sawdot = false, sawdigits = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c == '.') {
      if (sawdot) break;
      sawdot = true;
      continue;
    }
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      sawdigits = true;
      continue;
    }
    break;
  }
  if (!sawdigits) return 0;
  char exp_char = hex ? 'p' : 'e';
  if (i < s.size() && Lower(s[i]) == exp_char) {
    ++i;
    if (i >= s.size()) return 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    // An exponent marker without a digit voids the whole number, so "1e" and "1e+" give 0 instead
    // of the length of "1".
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return 0;
    for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '_'); ++i) {
      if (s[i] == '_') underscores = true;
    }
  } else if (hex) {
    return 0;  // a hexadecimal mantissa requires a 'p' exponent
  }
  if (underscores && !UnderscoreOK(s.substr(0, i))) return 0;
  return i;
}

// Created once, on first use, and kept for the life of the process. It makes strtod_l take "." as
// the decimal point whatever locale the process has set.
locale_t CLocale() {
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

Result<int64_t> ParseIntText(std::string_view s0) {
  constexpr std::string_view kFn = "ParseInt";
  if (s0.empty()) return Fail(SyntaxError(kFn, s0));
  std::string_view s = s0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty()) return Fail(SyntaxError(kFn, s0));
  }
  unsigned base = 10;
  // A lone "0" takes the octal branch with no digits left and gives 0. A bare "0x" goes there too,
  // and its "x" (digit value 33) fails the base check.
  if (s[0] == '0') {
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  constexpr uint64_t kMax = ~uint64_t{0};
  // The smallest n for which n * base no longer fits 64 bits. For base 10 it is
  // 1844674407370955162, since ten times that exceeds 18446744073709551615.
  const uint64_t cutoff = kMax / base + 1;
  bool underscores = false;
  uint64_t n = 0;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = static_cast<unsigned>(Lower(c) - 'a') + 10;
    } else {
      return Fail(SyntaxError(kFn, s0));
    }
    if (d >= base) return Fail(SyntaxError(kFn, s0));
    if (n >= cutoff) return Fail(RangeError(kFn, s0));
    n *= base;
    // The product fits, but adding the digit can still wrap: 18446744073709551610 + 6 becomes 0,
    // which is less than n.
    uint64_t n1 = n + d;
    if (n1 < n) return Fail(RangeError(kFn, s0));
    n = n1;
  }
  if (underscores && !UnderscoreOK(s0)) return Fail(SyntaxError(kFn, s0));
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  if (!neg && n >= kLimit) return Fail(RangeError(kFn, s0));
  if (neg && n > kLimit) return Fail(RangeError(kFn, s0));
  // The magnitude 2^63 is valid only with a minus sign and is returned directly, because negating
  // it as an int64 would overflow.
  if (neg) return n == kLimit ? INT64_MIN : -static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

Result<double> ParseFloatText(std::string_view s) {
  constexpr std::string_view kFn = "ParseFloat";
  if (s.empty()) return Fail(SyntaxError(kFn, s));
  double special = 0;
  if (size_t n = SpecialFloat(s, special); n > 0) {
    if (n != s.size()) return Fail(SyntaxError(kFn, s));
    return special;
  }
  size_t n = FloatSyntaxLength(s);
  if (n == 0 || n != s.size()) return Fail(SyntaxError(kFn, s));
  std::string clean;
  clean.reserve(s.size());
  for (char c : s) {
    if (c != '_') clean += c;
  }
  // strtod_l sets errno on failure but does not clear it on success, so an old ERANGE must be
  // wiped first.
  errno = 0;
  char* end = nullptr;
  double v = strtod_l(clean.c_str(), &end, CLocale());
  if (end != clean.c_str() + clean.size()) return Fail(SyntaxError(kFn, s));
  // ERANGE can also signal underflow, hence the test for infinity: "1e400" fails here, while
  // "1e-400" passes.
  if (errno == ERANGE && std::isinf(v)) return Fail(RangeError(kFn, s));
  return v;  // an underflow gives 0 or a subnormal number, as in Go
}

}  // namespace zumira::base
