// A scrolling viewport over a text: shows `height` lines of it at `width` cells, scrolled by
// lines, pages, half pages, the mouse wheel and to the bottom. Lines wider than the viewport are
// wrapped. A component: it receives messages from its parent and returns its view.
//
//   Viewport vp(72, 18);
//   vp.SetContent(text);
//   vp.GotoBottom();
//   Cmd c = vp.Update(msg);   // keys and wheel scroll
//   std::string v = vp.View();
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "term/msg.h"
#include "term/width.h"

namespace zumira::term {

// Key names (as KeyMsg::String gives them) for each scrolling action.
struct ViewportKeys {
  std::vector<std::string> line_up{"up"};
  std::vector<std::string> line_down{"down"};
  std::vector<std::string> page_up{"pgup"};
  std::vector<std::string> page_down{"pgdown"};
  std::vector<std::string> half_page_up{"ctrl+u"};
  std::vector<std::string> half_page_down{"ctrl+d"};
};

class Viewport {
 public:
  Viewport() = default;
  Viewport(int width, int height) : width_(width), height_(height) {}

  bool mouse_wheel_enabled = true;
  int mouse_wheel_delta = 3;
  ViewportKeys keys;
  WidthOptions widths;

  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetWidth(int w);
  void SetHeight(int h);
  // Replaces the text. When the view was scrolled past the new end, it goes to the bottom.
  void SetContent(std::string_view text);
  // Replaces the text by blocks of lines that the caller has already broken to the width (a
  // width change does not re-break them: the caller sets new blocks). Blocks are shared, not
  // copied, so a long text that the caller keeps in pieces is handed over cheaply at every frame.
  using Block = std::shared_ptr<const std::vector<std::string>>;
  void SetBlocks(std::vector<Block> blocks);

  // With blocks: the block that holds a line (the last block for a line past the end, -1 when
  // there are none), and the first line of a block (the total for one past the last).
  int BlockAt(int line) const;
  int BlockStart(int block) const;

  int YOffset() const { return y_; }
  void SetYOffset(int y);
  void LineUp(int n = 1) { SetYOffset(y_ - n); }
  void LineDown(int n = 1) { SetYOffset(y_ + n); }
  void PageUp() { LineUp(height_); }
  void PageDown() { LineDown(height_); }
  void HalfPageUp() { LineUp(height_ / 2 > 0 ? height_ / 2 : 1); }
  void HalfPageDown() { LineDown(height_ / 2 > 0 ? height_ / 2 : 1); }
  void GotoTop() { SetYOffset(0); }
  void GotoBottom() { SetYOffset(MaxYOffset()); }
  bool AtTop() const { return y_ <= 0; }
  bool AtBottom() const { return y_ >= MaxYOffset(); }
  // 0 at the top, 1 at the bottom (1 when everything fits).
  double ScrollPercent() const;
  int TotalLines() const;

  Cmd Update(const Msg& msg);
  // Exactly `height` lines of exactly `width` cells (0: no limit on that axis).
  std::string View() const;

 private:
  int MaxYOffset() const;
  void Relayout();
  std::string_view LineAt(int i) const;

  int width_ = 0;
  int height_ = 0;
  int y_ = 0;
  std::string content_;
  std::vector<std::string> lines_;
  bool blocks_mode_ = false;
  std::vector<Block> blocks_;
  std::vector<int> starts_;  // first line of each block, then the total
};

}  // namespace zumira::term
