// The scrolling viewport: lines, pages, half pages, wheel, bottom, wrapping of wide lines.
#include <gtest/gtest.h>

#include <string>

#include "term/key.h"
#include "term/viewport.h"

namespace zumira::term {
namespace {

// The newline goes before each line but the first, so the text has exactly n lines and no empty
// last one: Numbered(3) gives "l0\nl1\nl2".
std::string Numbered(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "\n" : "") + std::string("l") + std::to_string(i);
  return s;
}

KeyMsg Named(KeyType t) {
  KeyMsg k;
  k.type = t;
  return k;
}

KeyMsg Ctrl(const char* letter) {
  KeyMsg k;
  k.type = KeyType::kCtrl;
  k.text = letter;
  return k;
}

MouseMsg Wheel(MouseButton b) {
  MouseMsg m;
  m.button = b;
  return m;
}

TEST(TuiViewport, ScrollsByLinesPagesAndHalfPages) {
  Viewport vp(4, 4);
  vp.SetContent(Numbered(20));
  EXPECT_EQ(vp.View(), "l0  \nl1  \nl2  \nl3  ");
  EXPECT_TRUE(vp.AtTop());
  struct Step {
    Msg msg;
    int want;
  };
  // The steps run on one viewport, so each wanted offset builds on the one before. With a height
  // of 4, a page moves 4 (1 to 5), half a page 2 (5 to 7) and a wheel notch 3. Up at offset 0
  // stays at 0.
  const Step steps[] = {
      {Named(KeyType::kDown), 1},
      {Named(KeyType::kPgDown), 5},
      {Ctrl("d"), 7},
      {Named(KeyType::kUp), 6},
      {Ctrl("u"), 4},
      {Named(KeyType::kPgUp), 0},
      {Named(KeyType::kUp), 0},
      {Wheel(MouseButton::kWheelDown), 3},
      {Wheel(MouseButton::kWheelUp), 0},
  };
  for (const auto& s : steps) {
    vp.Update(s.msg);
    EXPECT_EQ(vp.YOffset(), s.want);
  }
  vp.GotoBottom();
  // The largest offset is lines minus height, 20 - 4 = 16; paging down from there must not pass
  // it.
  EXPECT_EQ(vp.YOffset(), 16);
  EXPECT_TRUE(vp.AtBottom());
  EXPECT_DOUBLE_EQ(vp.ScrollPercent(), 1.0);
  EXPECT_EQ(vp.View(), "l16 \nl17 \nl18 \nl19 ");
  vp.Update(Named(KeyType::kPgDown));
  EXPECT_EQ(vp.YOffset(), 16);
  vp.GotoTop();
  EXPECT_DOUBLE_EQ(vp.ScrollPercent(), 0.0);

  // Other keys and mouse events other than wheel presses leave it alone.
  MouseMsg click = Wheel(MouseButton::kLeft);
  vp.Update(click);
  KeyMsg j;
  j.text = "j";
  vp.Update(j);
  EXPECT_EQ(vp.YOffset(), 0);
}

TEST(TuiViewport, WheelStepIsConfigurable) {
  Viewport vp(4, 2);
  vp.SetContent(Numbered(10));
  // Replaces the default step of three lines that the first test relies on.
  vp.mouse_wheel_delta = 1;
  vp.Update(Wheel(MouseButton::kWheelDown));
  EXPECT_EQ(vp.YOffset(), 1);
  vp.mouse_wheel_enabled = false;
  vp.Update(Wheel(MouseButton::kWheelDown));
  EXPECT_EQ(vp.YOffset(), 1);
}

TEST(TuiViewport, ShortContentAndContentChanges) {
  Viewport vp(3, 3);
  vp.SetContent("a");
  EXPECT_EQ(vp.View(), "a  \n   \n   ");
  vp.LineDown(5);
  // One line in three rows leaves nothing to scroll, so offset 0 is both top and bottom.
  EXPECT_EQ(vp.YOffset(), 0);
  EXPECT_TRUE(vp.AtBottom());

  vp.SetContent(Numbered(10));
  vp.GotoBottom();
  EXPECT_EQ(vp.YOffset(), 7);
  // Shorter content while scrolled past its end: the view goes to the new bottom.
  vp.SetContent(Numbered(5));
  // The old offset 7 is past the new limit, 5 - 3 = 2.
  EXPECT_EQ(vp.YOffset(), 2);
  // Smaller height keeps the offset valid; larger clamps it.
  vp.SetHeight(10);
  // Ten rows hold all five lines, so the offset drops from 2 to 0.
  EXPECT_EQ(vp.YOffset(), 0);
}

TEST(TuiViewport, WrapsWideLinesSoScrollingCountsScreenLines) {
  Viewport vp(6, 3);
  vp.SetContent("你好，请帮我点一杯拿铁\nok");
  // The first line has 11 characters of two cells each. Three fit in a row of 6 cells, which makes
  // four rows, and "ok" is the fifth.
  EXPECT_EQ(vp.TotalLines(), 5);
  EXPECT_EQ(vp.View(), "你好，\n请帮我\n点一杯");
  vp.GotoBottom();
  EXPECT_EQ(vp.View(), "点一杯\n拿铁  \nok    ");
  vp.SetWidth(12);
  EXPECT_EQ(vp.TotalLines(), 3);
  // Twelve cells hold six characters, so the text shrinks to 2 + 1 = 3 rows. That equals the
  // height, and the old offset of 2 must fall back to 0.
  EXPECT_EQ(vp.YOffset(), 0);
  EXPECT_EQ(vp.View(), "你好，请帮我\n点一杯拿铁  \nok          ");
}

}  // namespace
}  // namespace zumira::term
