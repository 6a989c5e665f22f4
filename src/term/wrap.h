// Escape-aware line breaking and cutting: escape sequences take no cells, wide characters two.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/width.h"

namespace zumira::term {

// Breaks every line of text into lines of at most `width` cells (0 or less: unchanged). Breaks go
// at spaces (which are dropped there) and on either side of a wide character; a word wider than
// the width is cut. A style or hyperlink open at a break is closed at the line's end and opened
// again at the start of the next line, so every line can be drawn on its own.
std::string Wrap(std::string_view text, int width, WidthOptions opts = {});

// Cuts every line of text to at most `width` cells. Escape sequences are all kept (also those
// after the cut), so styles that end after it still end.
std::string Truncate(std::string_view text, int width, WidthOptions opts = {});

// The lines of a text ("" is one empty line).
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace zumira::term
