/*
 * Decides whether a line looks like part of a text QR drawing. Colour sequences are removed first,
 * and the remaining characters are then judged one by one.
 */
#include "base/strings.h"
#include "model/payqr.h"

namespace zumira::model {
namespace {

constexpr std::string_view kCSI = "\x1b[";

// Removes colour sequences (ESC [ digits and semicolons m).
std::string WithoutColours(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s.substr(i, 2) == kCSI) {
      size_t k = i + 2;
      while (k < s.size() && ((s[k] >= '0' && s[k] <= '9') || s[k] == ';')) ++k;
      // Only a complete sequence ending in "m" is dropped; otherwise the ESC is copied like any
      // other character.
      if (k < s.size() && s[k] == 'm') {
        i = k + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

bool IsQRBlockRune(char32_t r) {
  switch (r) {
    case 0x2580:
    case 0x2584:
    case 0x2588:
    case 0x258C:
    case 0x2590:
    case 0x2591:
    case 0x2596:
    case 0x2597:
    case 0x2598:
    case 0x259A:
    case 0x259D:
    case 0x259E: return true;
    default: return false;
  }
}

}  // namespace

bool isASCIIQRLine(std::string_view line) {
  std::string stripped = WithoutColours(line);
  std::string_view t = base::TrimView(stripped);
  // Nothing but blanks is left: with colours it is a row of the coloured drawing, without them an
  // ordinary blank line.
  if (t.empty()) return line.find(kCSI) != std::string_view::npos;
  if (t.find("二维码") != std::string_view::npos) return true;
  bool only_blocks = true;
  for (size_t i = 0; i < t.size();) {
    size_t len;
    char32_t r = base::DecodeRune(t, i, len);
    if ((r >= 0x2800 && r <= 0x28FF) || r == U'█' || r == U'▄' || r == U'▀') return true;
    if (!IsQRBlockRune(r) && !base::IsBlank(t.substr(i, len))) only_blocks = false;
    i += len;
  }
  // The size is in bytes and these block characters take three each, so three of them (9) are
  // enough and two side by side (6) are not.
  return only_blocks && t.size() >= 8;
}

}  // namespace zumira::model
