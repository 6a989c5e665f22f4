// Terminal cell widths of text: wide (East Asian Wide/Fullwidth) characters count two, combining
// marks and zero-width characters zero, escape sequences (CSI, OSC) zero, an emoji followed by the
// presentation selector U+FE0F two (terminals draw it as a wide emoji). In ambiguous-wide mode
// East Asian Ambiguous characters count two, except the box-drawing and block elements
// U+2500..U+259F, which stay one. Text is walked by grapheme clusters (a letter with its marks,
// an emoji sequence, a flag), which wrapping and cutting never split; a cluster is as wide as the
// code points in it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zumira::term {

// The rule that options made without one follow: narrow until a program that draws on the
// terminal sets the terminal's own rule, so its layout, wrapping and renderer all agree.
bool DefaultAmbiguousWide();
void SetDefaultAmbiguousWide(bool wide);

struct WidthOptions {
  bool ambiguous_wide = DefaultAmbiguousWide();
};

// Cells of one code point (0, 1 or 2); control characters count zero.
int RuneWidth(char32_t r, WidthOptions opts = {});
// Cells of the grapheme cluster starting at s[i]; len gets its bytes. An invalid byte is a cluster
// of its own (U+FFFD), and a cluster ends before an escape character. s[i] must not start an escape
// sequence.
int ClusterWidth(std::string_view s, size_t i, size_t& len, WidthOptions opts = {});
// Cells of a text, skipping ANSI escape sequences; line breaks count zero.
int StringWidth(std::string_view s, WidthOptions opts = {});
// The length in bytes of the escape sequence starting at s[i] (ESC [ … final, ESC ] … BEL/ST,
// ESC x), 0 when s[i] does not start one. A sequence cut off by the end of the text, or broken by
// a byte that cannot belong to it, is not a sequence.
size_t EscapeLength(std::string_view s, size_t i);
// Removes escape sequences.
std::string StripEscapes(std::string_view s);

// n blank cells; none when n <= 0.
std::string Spaces(int n);

// Walks a text one printable unit at a time: an escape sequence (width 0) or one grapheme cluster.
// Invalid UTF-8 bytes come out one at a time as U+FFFD.
struct TextUnit {
  size_t len = 0;  // bytes
  int width = 0;   // cells
  bool escape = false;
};
TextUnit NextUnit(std::string_view s, size_t i, WidthOptions opts = {});

}  // namespace zumira::term
