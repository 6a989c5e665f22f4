// The payment block of a reply as the chat reads it: the 【扫码支付】 marker, the QR drawing under
// it, and the payment link on the line after the drawing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"

namespace zumira::render {

struct payBlock {
  std::vector<std::string> drawing;  // the QR's lines as the reply holds them
  std::string url;                   // "" when no link follows the drawing
};

// The first payment block of a text.
std::optional<payBlock> findPayBlock(std::string_view text);
// A line that is a link on its own (the payment link under a drawing).
bool isPayLinkLine(std::string_view line);
// Columns a drawing needs.
int payDrawingWidth(const std::vector<std::string>& drawing);
// The one line that stands for a drawing wider than the screen.
std::string qrTooNarrowLine(int needed);
// Black on white, so that phones read the drawing whatever the terminal's colours are.
term::Style payQRLineStyle();
// The link as a terminal hyperlink whose label is the link itself.
std::string payLinkText(std::string_view url);

}  // namespace zumira::render
