// The chat screen's colours and the styles built from them.
#pragma once

#include "term/style.h"

namespace zumira::chat::palette {

inline constexpr const char* kAccent = "#2A45E0";     // logo, assistant label, spinner, selection
inline constexpr const char* kGrey = "#7e899b";       // labels, hints, borders, footer
inline constexpr const char* kLightGrey = "#959da9";  // typed and transcript text
inline constexpr const char* kCursorBg = "#374151";   // cursor block
inline constexpr const char* kRed = "#EF4444";        // error lines, exit hint

inline term::Style Fg(const char* hex) { return term::Style().Fg(hex); }

}  // namespace zumira::chat::palette
