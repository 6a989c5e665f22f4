// The renderer against an in-memory terminal: what reaches the screen, and how little is written.
#include <gtest/gtest.h>

#include <string>

#include "term/renderer.h"
#include "vt_screen.h"

namespace zumira::term {
namespace {

using testing::VtScreen;

struct Rig {
  Rig(int cols, int rows, bool full_screen = true)
      : vt(cols, rows), r([this](std::string_view s) { Sink(s); }, Renderer::Options{full_screen, {}}) {
    r.Resize(cols, rows);
  }
  void Sink(std::string_view s) {
    last.assign(s);
    ++writes;
    vt.Feed(s);
  }
  std::string Draw(const Frame& f) {
    last.clear();
    r.Render(f);
    return last;
  }

  VtScreen vt;
  Renderer r;
  std::string last;
  int writes = 0;
};

TEST(LoopRenderer, DrawsOnlyWhatChanged) {
  Rig rig(20, 5);
  rig.Draw("第一行\n\x1b[1mbold\x1b[0m line\nthird");
  EXPECT_EQ(rig.vt.Line(0), "第一行");
  EXPECT_EQ(rig.vt.Line(1), "bold line");
  EXPECT_EQ(rig.vt.Line(2), "third");
  EXPECT_FALSE(rig.vt.cursor_visible());

  // The same frame again writes nothing at all.
  int writes = rig.writes;
  EXPECT_EQ(rig.Draw("第一行\n\x1b[1mbold\x1b[0m line\nthird"), "");
  EXPECT_EQ(rig.writes, writes);

  // One changed line: only that line is written.
  std::string out = rig.Draw("第一行\n\x1b[1mbold\x1b[0m line\nTHIRD!");
  EXPECT_NE(out.find("THIRD!"), std::string::npos);
  EXPECT_EQ(out.find("第一行"), std::string::npos);
  EXPECT_EQ(out.find("bold"), std::string::npos);
  EXPECT_EQ(rig.vt.Line(2), "THIRD!");

  // A shorter line leaves nothing of the longer one behind; fewer lines clear the rest.
  rig.Draw("第一行\nb");
  EXPECT_EQ(rig.vt.Text(), "第一行\nb\n\n\n\n");
  EXPECT_EQ(rig.vt.wraps(), 0);
  EXPECT_EQ(rig.vt.scrolls(), 0);
}

TEST(LoopRenderer, NeverWritesPastTheScreen) {
  Rig rig(6, 3);
  rig.Draw("abcdefghij\n中文中文\nab中文字\nline4\nline5");
  // More lines than rows: the last rows are shown. Lines are cut to the width, and a wide
  // character that would cross the edge becomes a space.
  EXPECT_EQ(rig.vt.Line(0), "ab中文");
  EXPECT_EQ(rig.vt.Line(1), "line4");
  EXPECT_EQ(rig.vt.Line(2), "line5");
  rig.Draw("abcdefghij\n中文中文\nx中文中\n\x1b[31mred red red\x1b[0m");
  EXPECT_EQ(rig.vt.Text(), "中文中\nx中文\nred re\n");
  EXPECT_EQ(rig.vt.wraps(), 0);
  EXPECT_EQ(rig.vt.scrolls(), 0);
  // Control characters in a view cannot move the cursor.
  rig.Draw(
      "a\rb\tc\x08"
      "d");
  EXPECT_EQ(rig.vt.Line(0), "abcd");
}

TEST(LoopRenderer, ResizeRepaintsEverything) {
  Rig rig(10, 4);
  rig.Draw("one\ntwo\nthree");
  rig.vt.Resize(8, 3);
  rig.vt.Feed("\x1b[2;1Hgarbage");  // what a terminal may leave after reflowing
  rig.r.Resize(8, 3);
  std::string out = rig.Draw("one\ntwo\nthree");
  EXPECT_NE(out.find("one"), std::string::npos);
  EXPECT_EQ(rig.vt.Text(), "one\ntwo\nthree\n");
  EXPECT_EQ(rig.r.width(), 8);
  EXPECT_EQ(rig.r.height(), 3);
}

TEST(LoopRenderer, ParksTheCursorAtTheCaret) {
  Rig rig(30, 4);
  // The marker after "→ 你好" (a wide arrow is one cell, each Chinese character two).
  std::string frame = "header\n│→ 你好" + std::string(kCursorMarker) + "\x1b[48;2;55;65;81m \x1b[0m│";
  rig.Draw(frame);
  EXPECT_TRUE(rig.vt.cursor_visible());
  EXPECT_EQ(rig.vt.cursor_x(), 7);
  EXPECT_EQ(rig.vt.cursor_y(), 1);
  EXPECT_EQ(rig.vt.Line(1), "│→ 你好 │");

  // The caret moves, nothing else changes: only the cursor moves, no line is rewritten.
  std::string moved = "header\n│→ 你" + std::string(kCursorMarker) + "好\x1b[48;2;55;65;81m \x1b[0m│";
  std::string out = rig.Draw(moved);
  EXPECT_EQ(out, "\x1b[2;6H");
  EXPECT_EQ(rig.vt.cursor_x(), 5);

  // A position given with the frame wins over the marker; none hides the cursor.
  rig.Draw(Frame(moved, CursorPos{2, 0}));
  EXPECT_EQ(rig.vt.cursor_x(), 2);
  EXPECT_EQ(rig.vt.cursor_y(), 0);
  rig.Draw("header");
  EXPECT_FALSE(rig.vt.cursor_visible());
  // A position off the screen hides it too.
  rig.Draw(Frame("header", CursorPos{30, 0}));
  EXPECT_FALSE(rig.vt.cursor_visible());
}

TEST(LoopRenderer, InlineFramesStayWhereTheyStarted) {
  Rig rig(20, 10, /*full_screen=*/false);
  rig.vt.Feed("$ prompt\r\n");
  rig.Draw("a\nb");
  EXPECT_EQ(rig.vt.Text(), "$ prompt\na\nb\n\n\n\n\n\n\n\n");
  rig.Draw("a\nB\nc\nd");
  rig.Draw("A\nB");
  EXPECT_EQ(rig.vt.Text(), "$ prompt\nA\nB\n\n\n\n\n\n\n\n");
  rig.r.Stop();
  EXPECT_EQ(rig.vt.cursor_y(), 3);
  EXPECT_EQ(rig.vt.cursor_x(), 0);
}

}  // namespace
}  // namespace zumira::term
