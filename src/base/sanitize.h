// Removal of terminal control sequences from text that came from outside the program (servers,
// the login callback, the model), before it is printed or drawn.
#pragma once

#include <string>
#include <string_view>

namespace zumira::base {

// The text without ESC-introduced sequences (CSI, OSC/DCS/SOS/PM/APC strings up to BEL or ST,
// other ESC x), without C0 controls other than "\n" and "\t" (so "\r\n" reads as "\n"), without
// DEL and without C1 controls (U+0080..U+009F); also without the invisible characters that can
// reorder or hide text: bidi embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069)
// and zero-width characters (U+200B, U+200C, U+2060, U+FEFF, and U+200D except between the
// pictographs of an emoji sequence). Everything else, invalid UTF-8 bytes included, is kept as it
// is, so valid UTF-8 stays valid.
std::string StripControls(std::string_view text);

}  // namespace zumira::base
