#include "term/renderer.h"

#include <charconv>
#include <deque>

#include "base/strings.h"
#include "term/wrap.h"

namespace zumira::term {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kLinkClose = "\x1b]8;;\x1b\\";

void AppendNum(std::string& s, int n) {
  char b[16];
  auto r = std::to_chars(b, b + sizeof b, n);
  s.append(b, r.ptr);
}

bool ClosesLink(std::string_view seq) { return seq == "\x1b]8;;\x1b\\" || seq == "\x1b]8;;\x07"; }

// Appends `line` to out keeping at most `width` cells (0: all). Control characters other than
// escape sequences are dropped, so nothing moves the cursor but the text itself; styles and a
// hyperlink left open are closed at the end. Returns the cells written.
int ClipLine(std::string_view line, int width, WidthOptions wo, std::string& out) {
  int cells = 0;
  bool escapes = false;
  bool link_open = false;
  size_t i = 0;
  while (i < line.size()) {
    unsigned char c = line[i];
    if (c < 0x80) {
      if (c == 0x1b) {
        size_t n = EscapeLength(line, i);
        if (n == 0) {
          ++i;
          continue;
        }
        std::string_view seq = line.substr(i, n);
        escapes = true;
        if (seq.starts_with("\x1b]8;")) link_open = !ClosesLink(seq);
        out.append(seq);
        i += n;
        continue;
      }
      if (c < 0x20 || c == 0x7f) {
        ++i;
        continue;
      }
      if (width > 0 && cells >= width) break;
      out += static_cast<char>(c);
      ++cells;
      ++i;
      continue;
    }
    size_t len = 1;
    char32_t r = base::DecodeRune(line, i, len);
    int w = ClusterWidth(line, i, len, wo);
    if (width > 0 && cells + w > width) {
      if (cells < width) {
        out += ' ';  // half of a wide character would not fit
        ++cells;
      }
      break;
    }
    if (r == 0xfffd && len == 1) {
      out += "\xef\xbf\xbd";
    } else {
      out.append(line.substr(i, len));
    }
    cells += w;
    i += len;
  }
  if (escapes) out += kReset;
  if (link_open) out += kLinkClose;
  return cells;
}

}  // namespace

Renderer::Renderer(Writer out, Options opts) : out_(std::move(out)), opts_(opts) {}

void Renderer::Resize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  clear_ = true;
}

void Renderer::Repaint() { clear_ = true; }

void Renderer::MoveToRow(int row) {
  if (row < row_) {
    buf_ += "\x1b[";
    AppendNum(buf_, row_ - row);
    buf_ += 'A';
  } else if (row > row_) {
    int last = rows_made_ - 1;
    if (row_ < last) {
      buf_ += "\x1b[";
      AppendNum(buf_, (row < last ? row : last) - row_);
      buf_ += 'B';
    }
    for (int r = last; r < row; ++r) buf_ += "\r\n";
    if (row + 1 > rows_made_) rows_made_ = row + 1;
  }
  row_ = row;
}

void Renderer::MoveTo(int row, int col) {
  if (opts_.full_screen) {
    buf_ += "\x1b[";
    AppendNum(buf_, row + 1);
    buf_ += ';';
    AppendNum(buf_, col + 1);
    buf_ += 'H';
    return;
  }
  MoveToRow(row);
  buf_ += '\r';
  if (col > 0) {
    buf_ += "\x1b[";
    AppendNum(buf_, col);
    buf_ += 'C';
  }
}

namespace {

// The lines of the view that fit on the screen: the last `height` ones when it is taller.
std::vector<std::string_view> VisibleLines(std::string_view text, int height) {
  std::vector<std::string_view> lines = SplitLines(text);
  if (height > 0 && lines.size() > static_cast<size_t>(height)) {
    lines.erase(lines.begin(), lines.end() - height);
  }
  return lines;
}

// Takes every cursor marker out of the lines (the copies without them are kept in `unmarked`)
// and returns where the first one was.
std::optional<CursorPos> TakeCursorMarkers(std::vector<std::string_view>& lines, std::deque<std::string>& unmarked,
                                           WidthOptions wo) {
  std::optional<CursorPos> found;
  for (size_t k = 0; k < lines.size(); ++k) {
    std::string_view line = lines[k];
    size_t at = line.find(kCursorMarker);
    if (at == std::string_view::npos) continue;
    if (!found) found = CursorPos{StringWidth(line.substr(0, at), wo), static_cast<int>(k)};
    std::string& copy = unmarked.emplace_back();
    copy.reserve(line.size());
    size_t from = 0;
    for (; at != std::string_view::npos; at = line.find(kCursorMarker, from)) {
      copy.append(line.substr(from, at - from));
      from = at + kCursorMarker.size();
    }
    copy.append(line.substr(from));
    lines[k] = copy;
  }
  return found;
}

}  // namespace

void Renderer::Render(const Frame& frame) {
  buf_.clear();
  drawing_ = false;
  std::vector<std::string_view> lines = VisibleLines(frame.text, height_);
  std::deque<std::string> unmarked;  // owns the lines that had a marker
  std::optional<CursorPos> marker = TakeCursorMarkers(lines, unmarked, opts_.width);
  std::optional<CursorPos> cursor = frame.cursor ? frame.cursor : marker;
  const int n = static_cast<int>(lines.size());
  if (cursor && (cursor->y < 0 || cursor->y >= n || cursor->x < 0 || (width_ > 0 && cursor->x >= width_))) {
    cursor.reset();
  }

  if (clear_) ClearArea();
  DrawChangedLines(lines);
  if (shown_.size() > static_cast<size_t>(n)) ClearBelow(n);
  PlaceCursor(cursor);
  if (drawing_) buf_ += "\x1b[?2026l";
  if (!buf_.empty()) out_(buf_);
}

// Starts a synchronized update with the cursor hidden, once per frame.
void Renderer::BeginDrawing() {
  if (drawing_) return;
  drawing_ = true;
  buf_ += "\x1b[?2026h";
  if (!cursor_known_ || cursor_) buf_ += "\x1b[?25l";
  cursor_.reset();
  cursor_known_ = true;
}

void Renderer::ClearArea() {
  BeginDrawing();
  if (opts_.full_screen) {
    buf_ += "\x1b[H\x1b[2J";
  } else {
    MoveTo(0, 0);
    buf_ += "\x1b[J";
  }
  shown_.clear();
  clear_ = false;
}

void Renderer::DrawChangedLines(const std::vector<std::string_view>& lines) {
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k < shown_.size() && shown_[k] == lines[k]) continue;
    BeginDrawing();
    MoveTo(static_cast<int>(k), 0);
    int cells = ClipLine(lines[k], width_, opts_.width, buf_);
    if (width_ == 0 || cells < width_) buf_ += "\x1b[K";
    if (k < shown_.size()) {
      shown_[k].assign(lines[k]);
    } else {
      shown_.emplace_back(lines[k]);
    }
  }
}

// Erases the rows from `row` down, left over from a taller frame.
void Renderer::ClearBelow(int row) {
  BeginDrawing();
  MoveTo(row, 0);
  buf_ += "\x1b[J";
  shown_.resize(row);
}

// Shows the cursor at `cursor`, or hides it; writes nothing when it is already so.
void Renderer::PlaceCursor(std::optional<CursorPos> cursor) {
  if (!drawing_ && cursor_known_ && cursor == cursor_) return;
  if (cursor) {
    MoveTo(cursor->y, cursor->x);
    if (!cursor_) buf_ += "\x1b[?25h";
  } else if (!cursor_known_ || cursor_) {
    buf_ += "\x1b[?25l";
  }
  cursor_ = cursor;
  cursor_known_ = true;
}

void Renderer::Stop() {
  if (opts_.full_screen || shown_.empty()) return;
  buf_.clear();
  MoveToRow(static_cast<int>(shown_.size()) - 1);
  buf_ += "\r\n";
  out_(buf_);
}

}  // namespace zumira::term
