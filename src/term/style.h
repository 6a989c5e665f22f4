// Text styling with SGR escape sequences: 24-bit foreground and background colours, bold, italic
// and underline. A Style is a plain value; every setter returns a changed copy. Colours are left
// out when NO_COLOR is set to any non-empty value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zumira::term {

struct Color {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// "#RRGGBB" or "#RGB" (the "#" may be left out); nothing for any other text.
std::optional<Color> ParseHexColor(std::string_view hex);

struct Style {
  std::optional<Color> fg;
  std::optional<Color> bg;
  bool bold = false;
  bool italic = false;
  bool underline = false;

  // A colour text that does not parse leaves the colour unset.
  Style Fg(std::string_view hex) const;
  Style Bg(std::string_view hex) const;
  Style Fg(Color c) const;
  Style Bg(Color c) const;
  Style Bold(bool on = true) const;
  Style Italic(bool on = true) const;
  Style Underline(bool on = true) const;

  bool Plain() const { return !fg && !bg && !bold && !italic && !underline; }
  // The SGR sequence that turns the style on ("" for a plain style, or one of colours only when
  // colours are off).
  std::string Sequence() const;
  // Each line of the text between the style's sequence and a reset; empty lines stay empty and a
  // plain style returns the text unchanged.
  std::string Render(std::string_view text) const;

  friend bool operator==(const Style&, const Style&) = default;
};

// Whether styles draw colours: not when NO_COLOR is set and not empty (read once); the setter is
// for tests.
bool ColorsEnabled();
void SetColorsEnabled(bool on);

// The sequence that resets every attribute.
inline constexpr std::string_view kSGRReset = "\x1b[0m";

// `label` as a terminal hyperlink (OSC 8) to `url`; the caller has checked the url.
std::string Hyperlink(std::string_view url, std::string_view label);

}  // namespace zumira::term
