// Removal of terminal control sequences from text that came from outside the program (servers,
// the login callback, the model), before it is printed or drawn.
#pragma once

#include <string>
#include <string_view>

namespace zumira::base {

// The text without ESC-introduced sequences (CSI, OSC/DCS/SOS/PM/APC strings up to BEL or ST,
// other ESC x), without C0 controls other than "\n" and "\t" (so "\r\n" reads as "\n"), without
// DEL and without C1 controls (U+0080..U+009F). Everything else, invalid UTF-8 bytes included, is
// kept as it is, so valid UTF-8 stays valid.
std::string StripControls(std::string_view text);

}  // namespace zumira::base
