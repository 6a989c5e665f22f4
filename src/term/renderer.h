// Line-diffing renderer: turns a view (text with escape sequences, lines split by "\n") into the
// bytes that bring the terminal from the previous frame to this one. Only changed lines are
// rewritten, nothing is written past the screen's width or height, and the terminal's cursor is
// parked at the view's cursor position (where an input method opens its candidate window).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/width.h"

namespace zumira::term {

struct CursorPos {
  int x = 0;  // cell column, 0 at the left
  int y = 0;  // row, 0 at the top of the view
  bool operator==(const CursorPos&) const = default;
};

// A zero-width mark that a view may put where the terminal's cursor should rest (a text input
// puts it at its caret). The renderer removes it; it survives padding, borders and joins because
// those treat escape sequences as zero-width.
inline constexpr std::string_view kCursorMarker = "\x1b[?7741z";

// Which mouse events the terminal reports: none, presses and releases (wheel included), also
// motion while a button is held, or all motion.
enum class MouseMode { kOff, kClicks, kCellMotion, kAllMotion };

// What View returns: the screen as text, and where the terminal's cursor should rest. Without a
// position the marker in the text decides; without either the cursor is hidden. A frame may also
// say which mouse reports it needs (the loop switches the terminal when that changes).
struct Frame {
  Frame() = default;
  Frame(std::string t) : text(std::move(t)) {}  // NOLINT: a plain text is a frame
  Frame(const char* t) : text(t) {}             // NOLINT
  Frame(std::string t, std::optional<CursorPos> c) : text(std::move(t)), cursor(c) {}

  std::string text;
  std::optional<CursorPos> cursor;
  std::optional<MouseMode> mouse;  // none: as before
};

class Renderer {
 public:
  using Writer = std::function<void(std::string_view)>;

  struct Options {
    // Full screen (the alternate screen): the view starts at the top-left corner and lines are
    // addressed absolutely. Otherwise the view starts on the cursor's line at start.
    bool full_screen = true;
    WidthOptions width;
  };

  Renderer(Writer out, Options opts);
  explicit Renderer(Writer out) : Renderer(std::move(out), Options{}) {}

  // The screen's size in cells; a change repaints everything at the next Render. 0 means unknown
  // (no clipping on that axis).
  void Resize(int width, int height);
  // Writes what changed since the last frame, in one call of the writer; nothing when nothing did.
  void Render(const Frame& frame);
  // Forgets what is on screen, so that the next Render draws every line.
  void Repaint();
  // Leaves the cursor below the last frame (inline use), so later output starts on a fresh line.
  void Stop();

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void MoveToRow(int row);
  void MoveTo(int row, int col);
  void BeginDrawing();
  void ClearArea();
  void DrawChangedLines(const std::vector<std::string_view>& lines);
  void ClearBelow(int row);
  void PlaceCursor(std::optional<CursorPos> cursor);

  Writer out_;
  Options opts_;
  int width_ = 0;
  int height_ = 0;
  bool clear_ = true;                // the next frame starts by clearing the area
  std::vector<std::string> shown_;   // lines of the frame on screen, as the view gave them
  std::optional<CursorPos> cursor_;  // where the cursor rests (shown), or hidden
  bool cursor_known_ = false;
  bool drawing_ = false;  // this frame has started drawing
  int row_ = 0;           // cursor row relative to the top of the view (inline use)
  int rows_made_ = 1;     // rows the view has taken on the terminal so far (inline use)
  std::string buf_;
};

}  // namespace zumira::term
