// Reply rendering: the one transformation of an assistant reply before it is shown. Payment QR
// blocks are styled, placeholder pickup codes removed, the order service's response envelope
// unwrapped, and JSON arrays and Markdown pipe tables drawn as aligned terminal tables.
#pragma once

#include <string>
#include <string_view>

#include "model/payqr.h"

namespace zumira::render {

// How a reply's tables take the width they are drawn at.
enum class TableFit {
  kFitWidth,  // within the width: cells wrap, rows become records when the columns cannot fit
  kNatural,   // natural widths (text for a pipe or a file); the width bounds only a two-column table
};

struct DisplayWidth {
  int columns = 0;  // 0 or less: no width at all, every table at its natural widths
  TableFit tables = TableFit::kFitWidth;
};

// The reply as shown at the given width.
std::string formatDisplayContent(std::string_view text, DisplayWidth width);
// The reply as shown on a screen `width` columns wide, its tables fitted to it.
inline std::string formatDisplayContent(std::string_view text, int width) {
  return formatDisplayContent(text, DisplayWidth{width, TableFit::kFitWidth});
}

// Whether a line belongs to a text drawing of a QR code; the engine draws the blocks and owns the rule.
using model::isASCIIQRLine;

}  // namespace zumira::render
