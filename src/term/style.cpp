/*
 * Builds the escape sequences that style text for a terminal. A Style collects its settings
 * through setters that return changed copies; Render then asks Sequence for the opening codes and
 * wraps the text line by line. Sequence consults a process-wide colour switch on each call, so
 * flipping the switch affects styles that already exist.
 */
#include "term/style.h"

#include <atomic>
#include <cstdlib>

#include "base/with_member.h"

namespace zumira::term {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The sequence starts with the two bytes "\x1b[", so a size above 2 means a parameter is already
// there and needs a ';' before the next. Bold with red gives "1;38;2;255;0;0".
void AppendColor(std::string& out, std::string_view prefix, const Color& c) {
  if (out.size() > 2) out += ';';
  out += prefix;
  out += std::to_string(c.r) + ';' + std::to_string(c.g) + ';' + std::to_string(c.b);
}

// -1 until NO_COLOR has been read.
std::atomic<int> colors_enabled{-1};

}  // namespace

bool ColorsEnabled() {
  // Once a value is stored, here or by SetColorsEnabled, the environment is not read again.
  int on = colors_enabled.load(std::memory_order_relaxed);
  if (on < 0) {
    const char* no_color = std::getenv("NO_COLOR");
    on = no_color == nullptr || *no_color == '\0' ? 1 : 0;
    colors_enabled.store(on, std::memory_order_relaxed);
  }
  return on == 1;
}

void SetColorsEnabled(bool on) { colors_enabled.store(on ? 1 : 0, std::memory_order_relaxed); }

std::optional<Color> ParseHexColor(std::string_view hex) {
  if (hex.starts_with('#')) hex.remove_prefix(1);
  // This length check also keeps the loop within d[6].
  if (hex.size() != 6 && hex.size() != 3) return std::nullopt;
  int d[6];
  for (size_t i = 0; i < hex.size(); ++i) {
    d[i] = HexDigit(hex[i]);
    if (d[i] < 0) return std::nullopt;
  }
  // Multiplying by 17 doubles a hex digit: "8" becomes 136, which is 0x88.
  if (hex.size() == 3) {
    return Color{static_cast<uint8_t>(d[0] * 17), static_cast<uint8_t>(d[1] * 17), static_cast<uint8_t>(d[2] * 17)};
  }
  return Color{static_cast<uint8_t>(d[0] * 16 + d[1]), static_cast<uint8_t>(d[2] * 16 + d[3]),
               static_cast<uint8_t>(d[4] * 16 + d[5])};
}

Style Style::Fg(std::string_view hex) const { return base::WithMember(*this, &Style::fg, ParseHexColor(hex)); }
Style Style::Bg(std::string_view hex) const { return base::WithMember(*this, &Style::bg, ParseHexColor(hex)); }
Style Style::Fg(Color c) const { return base::WithMember(*this, &Style::fg, c); }
Style Style::Bg(Color c) const { return base::WithMember(*this, &Style::bg, c); }
Style Style::Bold(bool on) const { return base::WithMember(*this, &Style::bold, on); }
Style Style::Italic(bool on) const { return base::WithMember(*this, &Style::italic, on); }
Style Style::Underline(bool on) const { return base::WithMember(*this, &Style::underline, on); }

std::string Style::Sequence() const {
  bool colors = ColorsEnabled();
  // An empty result matters: "\x1b[m" with no parameters would itself be a reset, and Render takes
  // empty to mean unchanged text.
  if (!bold && !italic && !underline && !(colors && (fg || bg))) return "";
  std::string out = "\x1b[";
  if (bold) out += "1";
  if (italic) out += out.size() > 2 ? ";3" : "3";
  if (underline) out += out.size() > 2 ? ";4" : "4";
  if (fg && colors) AppendColor(out, "38;2;", *fg);
  if (bg && colors) AppendColor(out, "48;2;", *bg);
  out += 'm';
  return out;
}

std::string Style::Render(std::string_view text) const {
  std::string seq = Sequence();
  if (seq.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + seq.size() + kSGRReset.size());
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Each line carries its own sequence and reset, so lines can be cut apart or padded without
    // the style leaking. "a\n\nb" styles a and b and leaves the middle line empty.
    if (!line.empty()) {
      out += seq;
      out += line;
      out += kSGRReset;
    }
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

// The closing sequence has an empty URL, which ends the link; without it, later text would belong
// to the link too.
std::string Hyperlink(std::string_view url, std::string_view label) {
  std::string out = "\x1b]8;;";
  out.append(url).append("\x1b\\").append(label).append("\x1b]8;;\x1b\\");
  return out;
}

}  // namespace zumira::term
