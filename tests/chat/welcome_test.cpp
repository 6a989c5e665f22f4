// The welcome guide: its entries at a width, the wrapped example row, the hyperlink, and the hit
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

TEST(WelcomeGuide, EntriesAtEightyAndForty) {
  config::Config cfg;
  auto s = ScreenAt(cfg, 80);
  auto lines = s->welcomeGuideLines(80);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(term::BlockHeight(lines[0]), 3);  // the greeting box
  EXPECT_EQ(term::StripEscapes(lines[0]).substr(0, 3), "┌");
  EXPECT_THAT(lines[0], HasSubstr("欢迎来到岚栖咖啡CLI!"));
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(term::StringWidth(lines[3]), 80);   // fits exactly
  EXPECT_GT(term::StringWidth(lines[6]), 100);  // wider than the screen
  EXPECT_LE(term::StringWidth(lines[8]), 80);   // the example sentence fits at 80

  auto narrow = s->welcomeGuideLines(40);
  ASSERT_EQ(narrow.size(), 12u);  // row 8 wraps into two
  EXPECT_EQ(term::StripEscapes(narrow[9]).substr(0, 3), "   ");
  EXPECT_EQ(s->welcomeGuideLineIndexForRow(4), 4);
  std::string label;
  EXPECT_EQ(welcomeLinkRowIndex(&label), 4);
  EXPECT_EQ(label, "点击跳转官网>");
}

TEST(WelcomeGuide, HyperlinkSequence) {
  EXPECT_EQ(welcomeHyperlink("https://x.example/cli", "点我"),
            "\x1b]8;;https://x.example/cli\x1b\\\x1b[4;38;2;42;69;224m点我\x1b[0m\x1b]8;;\x1b\\");
  EXPECT_EQ(wrapRunes("", 5), std::vector<std::string>{""});
  EXPECT_EQ(wrapRunes("abc", 0), std::vector<std::string>{"abc"});
  EXPECT_EQ(wrapRunes("中文ab", 3), (std::vector<std::string>{"中", "文a", "b"}));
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
