#include "term/renderer.h"

#include <charconv>
#include <deque>

#include "base/strings.h"

namespace zumira::term {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kLinkClose = "\x1b]8;;\x1b\\";

void AppendNum(std::string& s, int n) {
  char b[16];
  auto r = std::to_chars(b, b + sizeof b, n);
  s.append(b, r.ptr);
}

bool ClosesLink(std::string_view seq) {
  return seq == "\x1b]8;;\x1b\\" || seq == "\x1b]8;;\x07";
}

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

void Renderer::Render(const Frame& frame) {
  buf_.clear();
  std::string_view text = frame.text;
  std::optional<CursorPos> cursor = frame.cursor;

  std::vector<std::string_view> lines;
  lines.reserve(height_ > 0 ? height_ : 64);
  for (size_t start = 0;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  size_t dropped = 0;
  if (height_ > 0 && lines.size() > static_cast<size_t>(height_)) {
    dropped = lines.size() - height_;
    lines.erase(lines.begin(), lines.begin() + dropped);
  }

  // The marker: the first one left on screen places the cursor; all are taken out of the lines.
  std::deque<std::string> unmarked;
  for (size_t k = 0; k < lines.size(); ++k) {
    std::string_view line = lines[k];
    size_t at = line.find(kCursorMarker);
    if (at == std::string_view::npos) continue;
    if (!cursor) cursor = CursorPos{StringWidth(line.substr(0, at), opts_.width), static_cast<int>(k)};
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
  int n = static_cast<int>(lines.size());
  if (cursor && (cursor->y < 0 || cursor->y >= n || cursor->x < 0 || (width_ > 0 && cursor->x >= width_))) {
    cursor.reset();
  }

  bool drawn = false;
  auto begin_drawing = [&] {
    if (drawn) return;
    drawn = true;
    buf_ += "\x1b[?2026h";
    if (!cursor_known_ || cursor_) buf_ += "\x1b[?25l";
    cursor_.reset();
    cursor_known_ = true;
  };

  if (clear_) {
    begin_drawing();
    if (opts_.full_screen) {
      buf_ += "\x1b[H\x1b[2J";
    } else {
      MoveTo(0, 0);
      buf_ += "\x1b[J";
    }
    shown_.clear();
    clear_ = false;
  }
  for (int k = 0; k < n; ++k) {
    if (static_cast<size_t>(k) < shown_.size() && shown_[k] == lines[k]) continue;
    begin_drawing();
    MoveTo(k, 0);
    int cells = ClipLine(lines[k], width_, opts_.width, buf_);
    if (width_ == 0 || cells < width_) buf_ += "\x1b[K";
    if (static_cast<size_t>(k) < shown_.size()) {
      shown_[k].assign(lines[k]);
    } else {
      shown_.emplace_back(lines[k]);
    }
  }
  if (shown_.size() > static_cast<size_t>(n)) {
    begin_drawing();
    MoveTo(n, 0);
    buf_ += "\x1b[J";
    shown_.resize(n);
  }

  if (drawn || !cursor_known_ || cursor != cursor_) {
    if (cursor) {
      MoveTo(cursor->y, cursor->x);
      if (!cursor_) buf_ += "\x1b[?25h";
    } else if (!cursor_known_ || cursor_) {
      buf_ += "\x1b[?25l";
    }
    cursor_ = cursor;
    cursor_known_ = true;
  }
  if (drawn) buf_ += "\x1b[?2026l";
  if (!buf_.empty()) out_(buf_);
}

void Renderer::Stop() {
  if (opts_.full_screen || shown_.empty()) return;
  buf_.clear();
  MoveToRow(static_cast<int>(shown_.size()) - 1);
  buf_ += "\r\n";
  out_(buf_);
}

}  // namespace zumira::term
