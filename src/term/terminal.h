// The terminal device: raw mode, window size, and the escape sequences that switch terminal
// features on and off.
#pragma once

#include <termios.h>

#include <optional>
#include <string_view>

#include "base/result.h"

namespace zumira::term {

namespace seq {
inline constexpr std::string_view kAltScreenOn = "\x1b[?1049h";
inline constexpr std::string_view kAltScreenOff = "\x1b[?1049l";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
// Presses, releases and wheel, reported in SGR form.
inline constexpr std::string_view kMouseClicksOn = "\x1b[?1000h\x1b[?1006h";
// Presses, releases, wheel and motion while a button is held, reported in SGR form.
inline constexpr std::string_view kMouseCellMotionOn = "\x1b[?1002h\x1b[?1006h";
// Also motion with no button held.
inline constexpr std::string_view kMouseAllMotionOn = "\x1b[?1003h\x1b[?1006h";
inline constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
// In the alternate screen, the wheel sends arrow keys while the mouse is not reported.
inline constexpr std::string_view kAltScrollOn = "\x1b[?1007h";
inline constexpr std::string_view kAltScrollOff = "\x1b[?1007l";
inline constexpr std::string_view kBracketedPasteOn = "\x1b[?2004h";
inline constexpr std::string_view kBracketedPasteOff = "\x1b[?2004l";
inline constexpr std::string_view kResetStyle = "\x1b[0m";
}  // namespace seq

// Puts a terminal into raw mode (no echo, no line editing, no signals from keys, no output
// processing) and gives back its earlier mode.
class RawMode {
 public:
  RawMode() = default;
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  ~RawMode() { (void)Restore(); }

  base::Status Enter(int fd);
  // Puts the earlier mode back; does nothing when raw mode is not on.
  base::Status Restore();
  bool active() const { return saved_.has_value(); }

 private:
  int fd_ = -1;
  std::optional<termios> saved_;
};

bool IsTerminal(int fd);
// Columns and rows of the terminal open on fd.
base::Result<std::pair<int, int>> WindowSize(int fd);

// base::WriteAll with the terminal's error wording.
base::Status WriteAll(int fd, std::string_view data);

}  // namespace zumira::term
