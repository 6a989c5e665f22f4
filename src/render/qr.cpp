// The payment QR block of a reply: its marker in the accent colour, the drawing black on white so
// that phones can scan it whatever the terminal's colours are, never wrapped (a screen narrower
// than the drawing gets one line saying so), and the payment link under it as a hyperlink.
#include "render/qr.h"

#include <algorithm>

#include "base/format.h"
#include "base/sanitize.h"
#include "base/strings.h"
#include "model/payqr.h"
#include "render/internal.h"
#include "render/render.h"
#include "term/width.h"

namespace zumira::render {
namespace {

constexpr std::string_view kPayMarker = "【扫码支付】";
constexpr std::string_view kQRWord = "二维码";
constexpr std::string_view kCSI = "\x1b[";

// Lines of the block after the marker line: [1, end) are the drawing (and notes about it), `end`
// may be the link.
size_t DrawingEnd(const std::vector<std::string>& lines) {
  size_t end = 1;
  for (; end < lines.size(); ++end) {
    const std::string& l = lines[end];
    if (l.empty()) {
      if (end == 1) continue;
      break;
    }
    if (!(base::IsBlank(l) || model::isASCIIQRLine(l) || l.find(kQRWord) != std::string::npos)) break;
  }
  return end;
}

bool IsDrawingLine(std::string_view l) { return !l.empty() && (base::IsBlank(l) || model::isASCIIQRLine(l)); }

}  // namespace

bool isPayLinkLine(std::string_view line) {
  std::string_view t = base::TrimView(line);
  if (t.empty() || t.find_first_of(" \t") != std::string_view::npos) return false;
  return t.starts_with("https://") || t.starts_with("http://") || t.starts_with("weixin://");
}

int payDrawingWidth(const std::vector<std::string>& drawing) {
  int w = 0;
  for (const auto& l : drawing) w = std::max(w, term::StringWidth(l));
  return w;
}

std::string qrTooNarrowLine(int needed) { return base::Format("终端太窄，二维码需要 %d 列", needed); }

std::string payLinkText(std::string_view url) {
  std::string u = base::StripControls(url);
  return term::Hyperlink(u, u);
}

std::optional<payBlock> findPayBlock(std::string_view text) {
  size_t at = text.find(kPayMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::vector<std::string> lines = base::Split(text.substr(at), "\n");
  size_t end = DrawingEnd(lines);
  payBlock b;
  for (size_t k = 1; k < end; ++k) {
    if (IsDrawingLine(lines[k])) b.drawing.push_back(lines[k]);
  }
  if (end < lines.size() && isPayLinkLine(lines[end])) b.url = base::Trim(lines[end]);
  return b;
}

term::Style payQRLineStyle() { return term::Style{}.Fg("#000000").Bg("#FFFFFF"); }

std::string stylePayQRBlocks(std::string text, int width, bool hyperlinks) {
  size_t at = text.find(kPayMarker);
  if (at == std::string::npos) return text;
  std::vector<std::string> lines = base::Split(std::string_view(text).substr(at), "\n");
  size_t end = DrawingEnd(lines);
  std::vector<std::string> drawing;
  for (size_t k = 1; k < end; ++k) {
    if (IsDrawingLine(lines[k])) drawing.push_back(lines[k]);
  }
  const int needed = payDrawingWidth(drawing);
  const bool fits = width <= 0 || needed <= width;

  std::string out = text.substr(0, at);
  out += term::Style{}.Fg("#2A45E0").Bold().Render(kPayMarker);
  bool narrowSaid = false;
  for (size_t k = 1; k < end; ++k) {
    const std::string& l = lines[k];
    if (l.empty()) continue;
    bool isDrawing = IsDrawingLine(l);
    if (isDrawing && !fits) {
      if (!narrowSaid) out += "\n" + qrTooNarrowLine(needed);
      narrowSaid = true;
      continue;
    }
    out += '\n';
    bool plain = isDrawing && l.find(kCSI) == std::string::npos;
    out += plain ? payQRLineStyle().Render(l) : l;
  }
  size_t rest = end;
  if (rest < lines.size() && isPayLinkLine(lines[rest])) {
    out += '\n';
    std::string url = base::Trim(lines[rest]);
    out += hyperlinks ? payLinkText(url) : url;
    ++rest;
  }
  for (size_t k = rest; k < lines.size(); ++k) {
    out += '\n';
    out += lines[k];
  }
  return out;
}

}  // namespace zumira::render
