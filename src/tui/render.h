// Reply rendering: the one transformation of an assistant reply before it is shown. Payment QR
// blocks are styled, placeholder pickup codes removed, the order service's response envelope
// unwrapped, and JSON arrays and Markdown pipe tables drawn as aligned terminal tables.
#pragma once

#include <string>
#include <string_view>

#include "model/payqr.h"

namespace zumira::tui {

// The reply as shown at the given width in columns (tables of two columns fit the width).
std::string formatDisplayContent(std::string_view text, int width);

// Whether a line belongs to a text drawing of a QR code; the engine draws the blocks and owns the rule.
using model::isASCIIQRLine;

}  // namespace zumira::tui
