#include "term/width.h"

#include <atomic>

#include <unicode/uchar.h>

#include "base/strings.h"

namespace zumira::term {
namespace {

constexpr char kEsc = '\x1b';

bool IsZeroWidth(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return true;  // C0 and C1 controls
  if (r == 0x2028 || r == 0x2029) return true;            // line and paragraph separators
  switch (u_charType(static_cast<UChar32>(r))) {
    case U_NON_SPACING_MARK:  // combining marks, variation selectors
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:  // U+200B, ZWJ, ZWNJ, directional marks, soft hyphen
      return true;
    default:
      return false;
  }
}

// ESC ] (OSC), ESC P (DCS), ESC X, ESC ^, ESC _: a string ended by BEL or ESC \ (BEL only for OSC).
size_t StringSequenceLength(std::string_view s, size_t i, bool bel_ends) {
  for (size_t k = i + 2; k < s.size(); ++k) {
    if (bel_ends && s[k] == '\a') return k + 1 - i;
    if (s[k] == kEsc) return k + 1 < s.size() && s[k + 1] == '\\' ? k + 2 - i : 0;
  }
  return 0;
}

}  // namespace

namespace {
std::atomic<bool> g_default_ambiguous_wide{false};
}  // namespace

bool DefaultAmbiguousWide() { return g_default_ambiguous_wide.load(std::memory_order_relaxed); }
void SetDefaultAmbiguousWide(bool wide) { g_default_ambiguous_wide.store(wide, std::memory_order_relaxed); }

int RuneWidth(char32_t r, WidthOptions opts) {
  if (r >= 0x20 && r < 0x7F) return 1;
  if (IsZeroWidth(r)) return 0;
  switch (u_getIntPropertyValue(static_cast<UChar32>(r), UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_WIDE:
    case U_EA_FULLWIDTH:
      return 2;
    case U_EA_AMBIGUOUS:
      return opts.ambiguous_wide && !(r >= 0x2500 && r <= 0x259F) ? 2 : 1;
    default:
      return 1;
  }
}

int ClusterWidth(std::string_view s, size_t i, size_t& len, WidthOptions opts) {
  char32_t r = base::DecodeRune(s, i, len);
  int w = RuneWidth(r, opts);
  // U+FE0F is EF B8 8F.
  if (s.substr(i + len, 3) == "\xEF\xB8\x8F" && w > 0 && u_hasBinaryProperty(static_cast<UChar32>(r), UCHAR_EMOJI)) {
    len += 3;
    w = 2;
  }
  return w;
}

size_t EscapeLength(std::string_view s, size_t i) {
  if (i + 1 >= s.size() || s[i] != kEsc) return 0;
  unsigned char c = static_cast<unsigned char>(s[i + 1]);
  switch (c) {
    case '[': {
      // Parameter and intermediate bytes 0x20..0x3F, then one final byte 0x40..0x7E.
      for (size_t k = i + 2; k < s.size(); ++k) {
        unsigned char b = static_cast<unsigned char>(s[k]);
        if (b >= 0x40 && b <= 0x7E) return k + 1 - i;
        if (b < 0x20 || b > 0x3F) return 0;
      }
      return 0;
    }
    case ']':
      return StringSequenceLength(s, i, true);
    case 'P': case 'X': case '^': case '_':
      return StringSequenceLength(s, i, false);
    default:
      return c >= 0x30 && c <= 0x7E ? 2 : 0;
  }
}

TextUnit NextUnit(std::string_view s, size_t i, WidthOptions opts) {
  if (s[i] == kEsc) {
    if (size_t n = EscapeLength(s, i)) return {n, 0, true};
  }
  size_t len;
  int w = ClusterWidth(s, i, len, opts);
  return {len, w, false};
}

int StringWidth(std::string_view s, WidthOptions opts) {
  int w = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F && (i + 1 == s.size() || s[i + 1] != '\xEF')) {  // ASCII fast path
      ++w;
      ++i;
      continue;
    }
    TextUnit u = NextUnit(s, i, opts);
    w += u.width;
    i += u.len;
  }
  return w;
}

std::string StripEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = s[i] == kEsc ? EscapeLength(s, i) : 0;
    if (n) {
      i += n;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string Spaces(int n) { return n > 0 ? std::string(static_cast<size_t>(n), ' ') : std::string(); }

}  // namespace zumira::term
