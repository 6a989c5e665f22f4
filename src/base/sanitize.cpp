#include "base/sanitize.h"

#include <utf8proc.h>

#include "base/strings.h"

namespace zumira::base {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBel = 0x07;

bool IsControlByte(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F; }

// A C1 control written as UTF-8: 0xC2 followed by 0x80..0x9F.
bool IsC1At(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]) == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(s[i + 1]) <= 0x9F;
}

constexpr char32_t kZeroWidthJoiner = 0x200D;

// The invisible format character at s[i] that is dropped: a bidi embedding, override or isolate
// (U+202A..U+202E, U+2066..U+2069), or a zero-width one (U+200B..U+200D, U+2060, U+FEFF). All are
// three bytes long; 0 when none starts at i.
char32_t InvisibleAt(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if ((c != 0xE2 && c != 0xEF) || i + 2 >= s.size()) return 0;
  size_t len = 0;
  char32_t r = DecodeRune(s, i, len);
  bool invisible = (r >= 0x200B && r <= 0x200D) || (r >= 0x202A && r <= 0x202E) || r == 0x2060 ||
                   (r >= 0x2066 && r <= 0x2069) || r == 0xFEFF;
  return invisible ? r : 0;
}

bool IsPictographic(char32_t r) {
  if (r > 0x10FFFF) return false;
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(r))->boundclass ==
         UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}

// The last code point of s (U+FFFD when it is not valid UTF-8, 0 when s is empty).
char32_t LastRune(std::string_view s) {
  size_t i = s.size();
  while (i > 0 && s.size() - i < 4 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i;
  if (i == 0) return 0;
  size_t len = 0;
  char32_t r = DecodeRune(s, i - 1, len);
  return i - 1 + len == s.size() ? r : 0xFFFD;
}

// A zero-width joiner inside an emoji sequence (👩‍💻, 🏳️‍🌈, 👩🏽‍💻)
// joins what was kept before it to the pictograph after it.
bool JoinsEmoji(std::string_view kept, std::string_view s, size_t after) {
  char32_t prev = LastRune(kept);
  bool emoji_before = IsPictographic(prev) || prev == 0xFE0F || (prev >= 0x1F3FB && prev <= 0x1F3FF);
  if (!emoji_before || after >= s.size()) return false;
  size_t len = 0;
  return IsPictographic(DecodeRune(s, after, len));
}

// The end of a control string (OSC, DCS, SOS, PM, APC) whose body starts at i: just past BEL,
// ESC "\" or the C1 string terminator; the end of the text when it is not terminated.
size_t SkipControlString(std::string_view s, size_t i) {
  for (; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == kBel) return i + 1;
    if (c == kEsc) return i + 1 < s.size() && s[i + 1] == '\\' ? i + 2 : i + 1;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x9C) return i + 2;
  }
  return s.size();
}

// The end of the sequence introduced by the ESC at i. Only ASCII bytes are consumed outside
// control strings, so a sequence cut short never eats into a multi-byte character.
size_t SkipEscape(std::string_view s, size_t i) {
  ++i;
  if (i >= s.size()) return i;
  auto c = static_cast<unsigned char>(s[i]);
  if (c == '[') {
    // CSI: parameter and intermediate bytes, then one final byte.
    for (++i; i < s.size(); ++i) {
      auto b = static_cast<unsigned char>(s[i]);
      if (b >= 0x40 && b <= 0x7E) return i + 1;
      if (b < 0x20 || b > 0x3F) return i;
    }
    return i;
  }
  if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') return SkipControlString(s, i + 1);
  if (c >= 0x20 && c <= 0x2F) {
    // nF: intermediate bytes, then one final byte.
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) <= 0x2F) ++i;
    if (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x30 && static_cast<unsigned char>(s[i]) <= 0x7E) ++i;
    return i;
  }
  if (c >= 0x30 && c <= 0x7E) return i + 1;
  return i;  // a lone ESC
}

}  // namespace

std::string StripControls(std::string_view text) {
  size_t first = 0;
  while (first < text.size()) {
    auto c = static_cast<unsigned char>(text[first]);
    if (IsControlByte(c) || IsC1At(text, first) || InvisibleAt(text, first) != 0) break;
    ++first;
  }
  std::string out(text.substr(0, first));
  if (first == text.size()) return out;
  out.reserve(text.size());
  size_t i = first;
  // In invalid input a removal may stand between a lead byte and continuation bytes: never let it
  // join them into a character (a C1 control, a zero-width one) that was not there. Continuation
  // bytes right after a removal are orphans in the input, and are dropped with it.
  bool after_removal = false;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    const size_t at = i;
    if (c == kEsc) {
      i = SkipEscape(text, i);
    } else if (IsControlByte(c)) {
      ++i;
    } else if (IsC1At(text, i)) {
      auto c1 = static_cast<unsigned char>(text[i + 1]);
      // C1 string introducers (DCS, SOS, OSC, PM, APC) take their string with them.
      bool string_start = c1 == 0x90 || c1 == 0x98 || c1 == 0x9D || c1 == 0x9E || c1 == 0x9F;
      i = string_start ? SkipControlString(text, i + 2) : i + 2;
    } else if (char32_t r = InvisibleAt(text, i)) {
      i += 3;
      if (r == kZeroWidthJoiner && JoinsEmoji(out, text, i)) {
        out.append(text.substr(at, 3));
        after_removal = false;
        continue;
      }
    } else if ((c & 0xC0) == 0x80 && after_removal) {
      ++i;
    } else {
      out.push_back(text[i++]);
      after_removal = false;
      continue;
    }
    after_removal = true;
  }
  return out;
}

}  // namespace zumira::base
