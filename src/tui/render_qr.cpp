// The payment QR block of a reply: its marker in the accent colour, the drawing black on white so
// that phones can scan it whatever the terminal's colours are.
#include "base/strings.h"
#include "tui/render.h"
#include "tui/render_internal.h"

namespace zumira::tui {
namespace {

constexpr std::string_view kPayMarker = "【扫码支付】";
constexpr std::string_view kQRWord = "二维码";
constexpr std::string_view kCSI = "\x1b[";

// Removes colour sequences (ESC [ digits and semicolons m).
std::string WithoutColours(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s.substr(i, 2) == kCSI) {
      size_t k = i + 2;
      while (k < s.size() && ((s[k] >= '0' && s[k] <= '9') || s[k] == ';')) ++k;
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
    case 0x2580: case 0x2584: case 0x2588: case 0x258C: case 0x2590: case 0x2591:
    case 0x2596: case 0x2597: case 0x2598: case 0x259A: case 0x259D: case 0x259E:
      return true;
    default:
      return false;
  }
}

bool IsBlankRune(std::string_view s, size_t i, size_t len) { return base::IsBlank(s.substr(i, len)); }

}  // namespace

bool isASCIIQRLine(std::string_view line) {
  std::string stripped = WithoutColours(line);
  std::string_view t = base::TrimView(stripped);
  if (t.empty()) return line.find(kCSI) != std::string_view::npos;
  if (t.find(kQRWord) != std::string_view::npos) return true;
  bool only_blocks = true;
  for (size_t i = 0; i < t.size();) {
    size_t len;
    char32_t r = base::DecodeRune(t, i, len);
    if ((r >= 0x2800 && r <= 0x28FF) || r == U'█' || r == U'▄' || r == U'▀') return true;
    if (!IsQRBlockRune(r) && !IsBlankRune(t, i, len)) only_blocks = false;
    i += len;
  }
  return only_blocks && t.size() >= 8;
}

term::Style payQRLineStyle() { return term::Style{}.Fg("#000000").Bg("#FFFFFF"); }

std::string stylePayQRBlocks(std::string text) {
  size_t at = text.find(kPayMarker);
  if (at == std::string::npos) return text;
  std::vector<std::string> lines = base::Split(std::string_view(text).substr(at), "\n");

  size_t end = 1;
  for (; end < lines.size(); ++end) {
    const std::string& l = lines[end];
    if (l.empty()) {
      if (end == 1) continue;
      break;
    }
    if (!(base::IsBlank(l) || isASCIIQRLine(l) || l.find(kQRWord) != std::string::npos)) break;
  }

  std::string out = text.substr(0, at);
  out += term::Style{}.Fg("#2A45E0").Bold().Render(kPayMarker);
  for (size_t k = 1; k < end; ++k) {
    const std::string& l = lines[k];
    if (l.empty()) continue;
    out += '\n';
    bool drawing = isASCIIQRLine(l) && l.find(kCSI) == std::string::npos;
    out += base::IsBlank(l) || drawing ? payQRLineStyle().Render(l) : l;
  }
  for (size_t k = end; k < lines.size(); ++k) {
    out += '\n';
    out += lines[k];
  }
  return out;
}

}  // namespace zumira::tui
