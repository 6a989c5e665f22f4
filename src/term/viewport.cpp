/*
 * Scrolls over lines held in one of two forms: a text wrapped into lines_, or blocks of ready
 * lines indexed by starts_. SetContent and SetBlocks each switch the form and empty the other's
 * storage. Everything else goes through TotalLines and LineAt, so scrolling and drawing work alike
 * for both, with y_ as the first line shown.
 */
#include "term/viewport.h"

#include <algorithm>

#include "term/key.h"
#include "term/wrap.h"

namespace zumira::term {

void Viewport::SetWidth(int w) {
  if (w == width_) return;
  width_ = w;
  Relayout();
}

void Viewport::SetHeight(int h) {
  height_ = h;
  // The last valid offset depends on the height, so y_ is clamped again.
  SetYOffset(y_);
}

void Viewport::SetContent(std::string_view text) {
  blocks_mode_ = false;
  blocks_.clear();
  starts_.clear();
  // Kept unwrapped, so that a new width can wrap it afresh.
  content_.assign(text);
  Relayout();
}

void Viewport::SetBlocks(std::vector<Block> blocks) {
  blocks_mode_ = true;
  content_.clear();
  lines_.clear();
  blocks_ = std::move(blocks);
  // Running line totals with one extra entry for the end: blocks of 3, null and 2 lines give 0, 3,
  // 3, 5. The leading 0 keeps back() valid with no blocks.
  starts_.assign(1, 0);
  starts_.reserve(blocks_.size() + 1);
  for (const auto& b : blocks_) starts_.push_back(starts_.back() + (b ? static_cast<int>(b->size()) : 0));
  if (y_ > MaxYOffset()) GotoBottom();
}

int Viewport::BlockAt(int line) const {
  if (!blocks_mode_ || blocks_.empty()) return -1;
  // The end entry is left out of the search, so a line past the end gives the last block; a
  // negative line gives block 0.
  auto it = std::upper_bound(starts_.begin(), starts_.end() - 1, line);
  return std::max(0, static_cast<int>(it - starts_.begin()) - 1);
}

int Viewport::BlockStart(int block) const {
  if (!blocks_mode_ || block <= 0) return 0;
  return starts_[static_cast<size_t>(std::min<int>(block, static_cast<int>(blocks_.size())))];
}

int Viewport::TotalLines() const { return blocks_mode_ ? starts_.back() : static_cast<int>(lines_.size()); }

std::string_view Viewport::LineAt(int i) const {
  if (i < 0 || i >= TotalLines()) return {};
  if (!blocks_mode_) return lines_[static_cast<size_t>(i)];
  auto it = std::upper_bound(starts_.begin(), starts_.end(), i);
  size_t b = static_cast<size_t>(it - starts_.begin()) - 1;
  return (*blocks_[b])[static_cast<size_t>(i - starts_[b])];
}

void Viewport::Relayout() {
  if (blocks_mode_) {
    if (y_ > MaxYOffset()) GotoBottom();
    return;
  }
  lines_.clear();
  std::string wrapped = Wrap(content_, width_, widths);
  for (std::string_view l : SplitLines(wrapped)) lines_.emplace_back(l);
  if (y_ > MaxYOffset()) GotoBottom();
}

int Viewport::MaxYOffset() const { return std::max(0, TotalLines() - std::max(height_, 0)); }

void Viewport::SetYOffset(int y) { y_ = std::clamp(y, 0, MaxYOffset()); }

double Viewport::ScrollPercent() const {
  int max = MaxYOffset();
  // Everything fits, so this counts as the end and avoids dividing by zero.
  if (max == 0) return 1.0;
  return static_cast<double>(y_) / max;
}

Cmd Viewport::Update(const Msg& msg) {
  if (const auto* k = msg.As<KeyMsg>()) {
    std::string name = k->String();
    if (KeyIn(keys.line_up, name)) {
      LineUp();
    } else if (KeyIn(keys.line_down, name)) {
      LineDown();
    } else if (KeyIn(keys.page_up, name)) {
      PageUp();
    } else if (KeyIn(keys.page_down, name)) {
      PageDown();
    } else if (KeyIn(keys.half_page_up, name)) {
      HalfPageUp();
    } else if (KeyIn(keys.half_page_down, name)) {
      HalfPageDown();
    }
    return {};
  }
  if (const auto* m = msg.As<MouseMsg>()) {
    if (!mouse_wheel_enabled || m->action != MouseAction::kPress) return {};
    if (m->button == MouseButton::kWheelUp) LineUp(mouse_wheel_delta);
    if (m->button == MouseButton::kWheelDown) LineDown(mouse_wheel_delta);
  }
  return {};
}

std::string Viewport::View() const {
  if (height_ <= 0) return "";
  std::string out;
  for (int r = 0; r < height_; ++r) {
    if (r) out += '\n';
    // Rows past the last line come back empty and are padded like the others, so the view keeps
    // its full height.
    std::string_view line = LineAt(y_ + r);
    if (width_ <= 0) {
      out += line;
      continue;
    }
    std::string cut = Truncate(line, width_, widths);
    int w = StringWidth(cut, widths);
    out += cut;
    if (w < width_) out.append(static_cast<size_t>(width_ - w), ' ');
  }
  return out;
}

}  // namespace zumira::term
