#include "term/width.h"

#include <utf8proc.h>

#include <algorithm>
#include <atomic>
#include <span>

#include "base/strings.h"
#include "term/unicode_tables.h"

namespace zumira::term {
namespace {

constexpr char kEsc = '\x1b';
constexpr char32_t kPresentationSelector = 0xFE0F;

bool InRanges(std::span<const unicode::CodePointRange> ranges, char32_t r) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), r,
                             [](char32_t v, const unicode::CodePointRange& range) { return v < range.first; });
  return it != ranges.begin() && r <= std::prev(it)->last;
}

bool IsZeroWidth(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return true;  // C0 and C1 controls
  if (r == 0x2028 || r == 0x2029) return true;           // line and paragraph separators
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_MN:  // combining marks, variation selectors
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:  // U+200B, ZWJ, ZWNJ, directional marks, soft hyphen
      return true;
    default: return false;
  }
}

bool IsEmoji(char32_t r) { return InRanges(unicode::kEmojiRanges, r); }

// One code point of a text; an invalid byte is its own unit, read as U+FFFD.
struct Rune {
  char32_t r;
  size_t len;
  bool invalid;
};
Rune RuneAt(std::string_view s, size_t i) {
  size_t len;
  char32_t r = base::DecodeRune(s, i, len);
  return {r, len, r == 0xFFFD && len == 1 && static_cast<unsigned char>(s[i]) >= 0x80};
}

// ESC ] (OSC), ESC P (DCS), ESC X, ESC ^, ESC _: a string ended by BEL or ESC \ (BEL only for OSC).
size_t StringSequenceLength(std::string_view s, size_t i, bool bel_ends) {
  for (size_t k = i + 2; k < s.size(); ++k) {
    if (bel_ends && s[k] == '\a') return k + 1 - i;
    if (s[k] == kEsc) return k + 1 < s.size() && s[k + 1] == '\\' ? k + 2 - i : 0;
  }
  return 0;
}

std::atomic<bool> g_default_ambiguous_wide{false};

}  // namespace

bool DefaultAmbiguousWide() { return g_default_ambiguous_wide.load(std::memory_order_relaxed); }
void SetDefaultAmbiguousWide(bool wide) { g_default_ambiguous_wide.store(wide, std::memory_order_relaxed); }

int RuneWidth(char32_t r, WidthOptions opts) {
  if (r >= 0x20 && r < 0x7F) return 1;
  if (IsZeroWidth(r)) return 0;
  if (InRanges(unicode::kAmbiguousRanges, r)) return opts.ambiguous_wide && !(r >= 0x2500 && r <= 0x259F) ? 2 : 1;
  const auto cp = static_cast<utf8proc_int32_t>(r);
  if (utf8proc_charwidth(cp) == 2) return 2;
  // Code points not assigned yet in the blocks kept for ideographs are wide already.
  return utf8proc_category(cp) == UTF8PROC_CATEGORY_CN && InRanges(unicode::kReservedWideRanges, r) ? 2 : 1;
}

int ClusterWidth(std::string_view s, size_t i, size_t& len, WidthOptions opts) {
  // Printable ASCII followed by ASCII (or nothing) is a cluster of its own: nothing can extend it.
  if (unsigned char c = static_cast<unsigned char>(s[i]);
      c >= 0x20 && c < 0x7F && (i + 1 == s.size() || static_cast<unsigned char>(s[i + 1]) < 0x80)) {
    len = 1;
    return 1;
  }
  Rune prev = RuneAt(s, i);
  int prev_w = RuneWidth(prev.r, opts);
  int w = prev_w;
  size_t at = i + prev.len;
  utf8proc_int32_t state = 0;
  while (!prev.invalid && at < s.size() && s[at] != kEsc) {
    Rune next = RuneAt(s, at);
    if (next.invalid || utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev.r),
                                                         static_cast<utf8proc_int32_t>(next.r), &state)) {
      break;
    }
    int next_w = RuneWidth(next.r, opts);
    // An emoji followed by the presentation selector is drawn in two cells.
    if (next.r == kPresentationSelector && prev_w > 0 && IsEmoji(prev.r)) next_w = 2 - prev_w;
    w += next_w;
    prev = next;
    prev_w = next_w;
    at += next.len;
  }
  len = at - i;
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
    case ']': return StringSequenceLength(s, i, true);
    case 'P':
    case 'X':
    case '^':
    case '_': return StringSequenceLength(s, i, false);
    default: return c >= 0x30 && c <= 0x7E ? 2 : 0;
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
