// The welcome guide: its rows at a width, wrapped under their text, the hyperlink, and the hit
// test that maps a click to the official-site link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chat/screen.h"
#include "chat/welcome.h"
#include "config/config.h"
#include "env/vars.h"
#include "term/width.h"
#include "term/wrap.h"

namespace zumira::chat {
namespace {

using ::testing::HasSubstr;

std::unique_ptr<chatScreen> ScreenAt(config::Config& cfg, int width) {
  auto s = newChatScreen(base::Context::Background(), &cfg, "/tmp/zumira-welcome/config.json", "", "");
  s->authState = AuthState::kNoLoginNeeded;
  s->Update(term::WindowSizeMsg{width, 60});
  return s;
}

// The screen row of the link line, found by drawing the screen and looking for the label.
int LinkRow(chatScreen& s) {
  const std::string screen = s.View().text;
  auto lines = term::SplitLines(screen);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (term::StripEscapes(lines[i]).find("点击跳转官网>") != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

// One entry a row; a row wider than the screen wraps with its continuation lines under the text
// after its list marker ("   - " or "3、"), words whole.
TEST(WelcomeGuide, RowsWrapUnderTheirText) {
  config::Config cfg;
  auto s = ScreenAt(cfg, 80);
  auto lines = s->welcomeGuideLines(80);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(term::BlockHeight(lines[0]), 3);  // the greeting box
  EXPECT_EQ(term::StripEscapes(lines[0]).substr(0, 3), "┌");
  EXPECT_THAT(lines[0], HasSubstr("欢迎来到岚栖咖啡CLI!"));
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(term::BlockHeight(lines[3]), 1);  // 80 cells: fits exactly
  EXPECT_EQ(term::BlockHeight(lines[8]), 1);  // the example sentence fits at 80

  struct Case {
    int width;
    size_t row;
    std::string indent, continued;  // the second line's indent and its start
  } cases[] = {
      {80, 6, "     ", "--api-key <密钥> [--set-active]"},
      {40, 8, "   ", ""},
      {40, 6, "     ", ""},
      {40, 3, "     ", ""},
  };
  for (const auto& c : cases) {
    auto rows = s->welcomeGuideLines(c.width);
    ASSERT_EQ(rows.size(), 11u);
    for (const auto& row : rows) {
      for (auto line : term::SplitLines(row)) EXPECT_LE(term::StringWidth(line), c.width) << line;
    }
    const std::string plain = term::StripEscapes(rows[c.row]);
    const auto wrapped = term::SplitLines(plain);
    ASSERT_GE(wrapped.size(), 2u) << c.width << " row " << c.row;
    for (size_t i = 1; i < wrapped.size(); ++i) {
      EXPECT_TRUE(wrapped[i].starts_with(c.indent)) << wrapped[i];
      EXPECT_NE(wrapped[i][c.indent.size()], ' ') << wrapped[i];
    }
    EXPECT_TRUE(wrapped[1].substr(c.indent.size()).starts_with(c.continued)) << wrapped[1];
  }
  EXPECT_EQ(s->welcomeGuideLineIndexForRow(4), 4);
  std::string label;
  EXPECT_EQ(welcomeLinkRowIndex(&label), 4);
  EXPECT_EQ(label, "点击跳转官网>");
}

TEST(WelcomeGuide, HyperlinkSequence) {
  EXPECT_EQ(welcomeHyperlink("https://x.example/cli", "点我"),
            "\x1b]8;;https://x.example/cli\x1b\\\x1b[4;38;2;42;69;224m点我\x1b[0m\x1b]8;;\x1b\\");
}

TEST(WelcomeGuide, ClickOnTheLabelYieldsTheLink) {
  config::Config cfg;
  auto s = ScreenAt(cfg, 80);
  const std::string url = env::Current().OfficialMCPURL;
  int row = LinkRow(*s);
  ASSERT_GT(row, 0);
  EXPECT_EQ(s->welcomeGuidePrefixHeight(s->welcomeGuideLineIndexForRow(4)), row);
  // The label takes columns 46 to 58 at width 80.
  for (int x : {46, 52, 58}) EXPECT_EQ(s->welcomeLinkURLAt(x, row), url) << x;
  for (auto [x, y] : {std::pair{45, row}, {59, row}, {50, row - 1}, {50, row + 1}}) {
    EXPECT_EQ(s->welcomeLinkURLAt(x, y), "") << x << "," << y;
  }

  // The guide scrolls with the transcript: a wheel step down, the link is as many rows higher.
  for (int i = 0; i < 40; ++i) {
    s->history.push_back(model::Msg{i % 2 ? "assistant" : "user", "第 " + std::to_string(i) + " 句", ""});
  }
  term::KeyMsg up;
  up.type = term::KeyType::kPgUp;
  term::MouseMsg wheel;
  wheel.button = term::MouseButton::kWheelDown;
  for (int i = 0; i < 20; ++i) s->Update(up);
  s->Update(wheel);
  const int step = s->vp.mouse_wheel_delta;
  ASSERT_GT(step, 0);
  EXPECT_EQ(s->vp.YOffset(), step);
  EXPECT_EQ(LinkRow(*s), row - step);
  EXPECT_EQ(s->welcomeLinkURLAt(50, row - step), url);
  EXPECT_EQ(s->welcomeLinkURLAt(50, row), "");
}

// A screen too short for the layout loses rows at the top; a click is taken where the link is
// drawn, not where it would be without the cut.
TEST(WelcomeGuide, ClickOnAScreenTooShortForTheLayout) {
  config::Config cfg;
  auto s = ScreenAt(cfg, 80);
  s->errLine.clear();  // the configuration's complaint would cut the transcript whole
  s->Update(term::WindowSizeMsg{80, 6});
  s->vp.SetYOffset(s->welcomeLinkLine(nullptr) - 2);
  s->Update(term::WindowSizeMsg{80, 6});
  const int row = LinkRow(*s);
  ASSERT_GE(row, 0);
  ASSERT_LT(row, s->vp.Height());
  EXPECT_EQ(s->welcomeLinkURLAt(50, row), env::Current().OfficialMCPURL);
  EXPECT_EQ(s->welcomeLinkURLAt(50, row + 1), "");
}

TEST(WelcomeGuide, ClickOpensTheBrowserOnlyOnTheChatScreenWhenIdle) {
  config::Config cfg;
  auto s = ScreenAt(cfg, 80);
  std::vector<std::string> opened;
  s->openURL = [&](const std::string& u) {
    opened.push_back(u);
    return base::Ok();
  };
  int row = LinkRow(*s);
  term::MouseMsg click{50, row, term::MouseButton::kLeft, term::MouseAction::kPress};
  term::Cmd cmd = s->Update(click);
  ASSERT_TRUE(cmd);
  term::Msg result = cmd();
  EXPECT_TRUE(result.Is<browserOpenMsg>());
  EXPECT_EQ(opened, std::vector<std::string>{env::Current().OfficialMCPURL});

  s->Update(browserOpenMsg{base::Error("no browser")});
  EXPECT_EQ(s->errLine, "打开链接失败: no browser");

  term::MouseMsg right = click;
  right.button = term::MouseButton::kRight;
  EXPECT_FALSE(s->Update(right));
  s->authState = AuthState::kNotLoggedIn;
  EXPECT_FALSE(s->Update(click));
}

}  // namespace
}  // namespace zumira::chat
