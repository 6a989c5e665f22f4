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

}  // namespace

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
