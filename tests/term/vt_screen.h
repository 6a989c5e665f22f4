// A small terminal emulator for tests: enough of a VT100/xterm to replay what the renderer and the
// program loop write (cursor motion, erasing, private modes, the alternate screen, wide
// characters) and read the screen back as text. It counts automatic wraps and scrolls, which a
// full-screen program should never cause.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "term/width.h"

namespace zumira::term::testing {

class VtScreen {
 public:
  VtScreen(int cols, int rows) { Resize(cols, rows); }

  void Resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    for (auto* grid : {&main_, &alt_}) {
      grid->resize(rows);
      for (auto& row : *grid) row.resize(cols, " ");
    }
    x_ = std::min(x_, cols - 1);
    y_ = std::min(y_, rows - 1);
    pending_wrap_ = false;
  }

  void Feed(std::string_view bytes) {
    pending_.append(bytes);
    size_t i = 0;
    while (i < pending_.size()) {
      size_t n = Step(i);
      if (n == 0) break;  // an incomplete sequence: wait for more bytes
      i += n;
    }
    pending_.erase(0, i);
  }

  // Row y without trailing spaces.
  std::string Line(int y) const {
    std::string s;
    for (const auto& cell : Grid()[y]) s += cell;
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
  }
  // Row y cell by cell; the second cell of a wide character is "".
  const std::vector<std::string>& Row(int y) const { return Grid()[y]; }
  int rows() const { return rows_; }
  std::string Text() const {
    std::string s;
    for (int y = 0; y < rows_; ++y) s += Line(y) + "\n";
    return s;
  }

  int cursor_x() const { return x_; }
  int cursor_y() const { return y_; }
  bool cursor_visible() const { return Mode(25, true); }
  bool alt_screen() const { return alt_active_; }
  // A DEC private mode (?n h / ?n l); `unset` when the program never touched it.
  bool Mode(int n, bool unset = false) const {
    auto it = modes_.find(n);
    return it == modes_.end() ? unset : it->second;
  }
  // How this terminal draws East Asian ambiguous characters.
  void SetWidths(WidthOptions w) { widths_ = w; }
  // Answers to cursor position requests (ESC [ 6 n) when `answer` is set; taken by the caller,
  // which writes them back to the program.
  void AnswerCursorRequests(bool answer) { answer_cpr_ = answer; }
  std::string TakeReplies() { return std::exchange(replies_, std::string()); }
  int cursor_requests() const { return cursor_requests_; }
  int wraps() const { return wraps_; }
  int scrolls() const { return scrolls_; }

 private:
  using GridT = std::vector<std::vector<std::string>>;
  const GridT& Grid() const { return alt_active_ ? alt_ : main_; }
  GridT& Grid() { return alt_active_ ? alt_ : main_; }

  void LineFeed() {
    if (y_ + 1 < rows_) {
      ++y_;
      return;
    }
    ++scrolls_;
    auto& g = Grid();
    g.erase(g.begin());
    g.emplace_back(cols_, " ");
  }

  void Put(std::string glyph, int w) {
    if (w == 0) {
      return;  // combining marks are not tracked
    }
    if (pending_wrap_ || x_ + w > cols_) {
      ++wraps_;
      x_ = 0;
      LineFeed();
      pending_wrap_ = false;
    }
    auto& row = Grid()[y_];
    row[x_] = std::move(glyph);
    if (w == 2) row[x_ + 1] = "";
    x_ += w;
    if (x_ >= cols_) {
      x_ = cols_ - 1;
      pending_wrap_ = true;
    }
  }

  void EraseLine(int from, int to) {
    auto& row = Grid()[y_];
    for (int x = from; x < to && x < cols_; ++x) row[x] = " ";
  }

  std::vector<int> Params(std::string_view p, int def) {
    std::vector<int> out;
    size_t i = 0;
    while (true) {
      size_t j = p.find(';', i);
      std::string_view f = p.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
      out.push_back(f.empty() ? def : std::stoi(std::string(f)));
      if (j == std::string_view::npos) break;
      i = j + 1;
    }
    return out;
  }

  void Csi(std::string_view params, char fin) {
    bool priv = !params.empty() && params[0] == '?';
    if (priv) params.remove_prefix(1);
    if (priv && (fin == 'h' || fin == 'l')) {
      for (int m : Params(params, 0)) {
        modes_[m] = fin == 'h';
        if (m == 1049) SwitchScreen(fin == 'h');
      }
      return;
    }
    if (priv) return;
    std::vector<int> p = Params(params, 0);
    auto at = [&](size_t k, int def) { return k < p.size() && p[k] != 0 ? p[k] : def; };
    switch (fin) {
      case 'H':
      case 'f':
        y_ = std::clamp(at(0, 1) - 1, 0, rows_ - 1);
        x_ = std::clamp(at(1, 1) - 1, 0, cols_ - 1);
        pending_wrap_ = false;
        break;
      case 'A':
        y_ = std::max(y_ - at(0, 1), 0);
        pending_wrap_ = false;
        break;
      case 'B':
        y_ = std::min(y_ + at(0, 1), rows_ - 1);
        pending_wrap_ = false;
        break;
      case 'C':
        x_ = std::min(x_ + at(0, 1), cols_ - 1);
        pending_wrap_ = false;
        break;
      case 'D':
        x_ = std::max(x_ - at(0, 1), 0);
        pending_wrap_ = false;
        break;
      case 'G':
        x_ = std::clamp(at(0, 1) - 1, 0, cols_ - 1);
        pending_wrap_ = false;
        break;
      case 'K': {
        int mode = p.empty() ? 0 : p[0];
        if (mode == 0) EraseLine(x_, cols_);
        if (mode == 1) EraseLine(0, x_ + 1);
        if (mode == 2) EraseLine(0, cols_);
        break;
      }
      case 'J': {
        int mode = p.empty() ? 0 : p[0];
        int y = y_;
        if (mode == 0) {
          EraseLine(x_, cols_);
          for (int r = y + 1; r < rows_; ++r) Grid()[r].assign(cols_, " ");
        } else if (mode == 2) {
          for (auto& row : Grid()) row.assign(cols_, " ");
        }
        break;
      }
      case 'n':
        if (at(0, 0) == 6) {
          ++cursor_requests_;
          if (answer_cpr_) replies_ += "\x1b[" + std::to_string(y_ + 1) + ";" + std::to_string(x_ + 1) + "R";
        }
        break;
      default: break;  // colours and everything else do not change the text
    }
  }

  void SwitchScreen(bool on) {
    if (on == alt_active_) return;
    alt_active_ = on;
    if (on) {
      for (auto& row : alt_) row.assign(cols_, " ");
      saved_x_ = x_;
      saved_y_ = y_;
    } else {
      x_ = saved_x_;
      y_ = saved_y_;
    }
    pending_wrap_ = false;
  }

  // Handles the byte or sequence at i; returns its length, 0 when it is not complete yet.
  size_t Step(size_t i) {
    std::string_view s = pending_;
    unsigned char c = s[i];
    if (c == 0x1b) {
      size_t n = EscapeLength(s, i);
      if (n == 0) {
        if (i + 1 >= s.size()) return 0;
        if (s[i + 1] == '[' || s[i + 1] == ']') {
          // EscapeLength found no end: either incomplete or junk; wait while it may still end.
          return s.size() - i < 256 ? 0 : 1;
        }
        return 2;  // ESC 7, ESC 8 and the like
      }
      std::string_view seq = s.substr(i, n);
      if (seq.size() >= 3 && seq[1] == '[') Csi(seq.substr(2, seq.size() - 3), seq.back());
      return n;
    }
    if (c == '\r') {
      x_ = 0;
      pending_wrap_ = false;
      return 1;
    }
    if (c == '\n') {
      LineFeed();
      pending_wrap_ = false;
      return 1;
    }
    if (c == '\b') {
      if (x_ > 0) --x_;
      pending_wrap_ = false;
      return 1;
    }
    if (c < 0x20 || c == 0x7f) return 1;
    if (c >= 0x80) {
      size_t want = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
      if (s.size() - i < want) return 0;
    }
    size_t len = 1;
    char32_t r = base::DecodeRune(s, i, len);
    Put(std::string(s.substr(i, len)), RuneWidth(r, widths_));
    return len;
  }

  int cols_ = 0, rows_ = 0;
  int x_ = 0, y_ = 0;
  int saved_x_ = 0, saved_y_ = 0;
  bool pending_wrap_ = false;
  bool alt_active_ = false;
  GridT main_, alt_;
  std::map<int, bool> modes_;
  int wraps_ = 0;
  int scrolls_ = 0;
  std::string pending_;
  WidthOptions widths_;
  bool answer_cpr_ = false;
  std::string replies_;
  int cursor_requests_ = 0;
};

}  // namespace zumira::term::testing
