// Keys, mouse and terminal events in the full-screen chat: the slash panel, the model picker,
// Ctrl+C, a click on the welcome link, a resize, typed Chinese and a paste, an idle screen, and
// Ctrl+Z under a shell's job control: the built binary in tmux.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "chat/chat_session.h"
#include "term/width.h"

namespace zumira::chat {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using ChatInput = ChatSuite;

constexpr const char* kSlashTitle = "指令候选（非输入框）";
constexpr const char* kSlashHint = "↑↓ 选择 · Enter 执行 · Tab 确认填入 · Shift+Tab 上一条";

TEST_F(ChatInput, SlashPanelSelectsWrapsAndFills) {
  auto pane = OpenChat(100, 40);
  pane->Type("/");
  ASSERT_TRUE(pane->WaitFor(kSlashHint)) << pane->last();
  std::string s = pane->last();
  int title = RowOf(s, kSlashTitle), hint = RowOf(s, kSlashHint);
  ASSERT_GE(title, 0) << s;
  EXPECT_EQ(hint - title, 10) << s;  // eleven lines: title, eight rows, the count, the hint
  EXPECT_THAT(s, HasSubstr("› /help · /? /h"));
  EXPECT_THAT(s, HasSubstr("… 共 13 条"));
  EXPECT_THAT(s, HasSubstr("  /clear · /cls"));

  pane->Keys({"Down"});
  ASSERT_TRUE(pane->WaitFor("› /clear · /cls")) << pane->last();
  pane->Keys({"Up"});
  ASSERT_TRUE(pane->WaitFor("› /help · /? /h")) << pane->last();
  // Up from the first wraps to the last (/pay), which Tab fills in.
  pane->Keys({"Up"});
  ASSERT_TRUE(pane->WaitGone("› /help")) << pane->last();
  pane->Keys({"Tab"});
  ASSERT_TRUE(pane->WaitFor("→ /pay")) << pane->last();
  ASSERT_TRUE(pane->WaitFor("› /pay")) << pane->last();
  EXPECT_THAT(pane->last(), Not(HasSubstr("/help · /? /h")));

  // Shift+Tab goes one up.
  pane->Keys({"BSpace", "BSpace", "BSpace", "BSpace"});
  ASSERT_TRUE(pane->WaitFor("› /help")) << pane->last();
  pane->Keys({"Down", "Down"});
  ASSERT_TRUE(pane->WaitFor("› /config · /cfg")) << pane->last();
  pane->Keys({"BTab"});
  ASSERT_TRUE(pane->WaitFor("› /clear · /cls")) << pane->last();

  // Gone once the input holds no slash.
  pane->Keys({"BSpace"});
  ASSERT_TRUE(pane->WaitGone(kSlashTitle)) << pane->last();
}

TEST_F(ChatInput, ModelPickerSwitchesWithEnter) {
  auto pane = OpenChat(100, 40);
  EXPECT_THAT(pane->last(), HasSubstr("fake · "));
  pane->Type("/model ");
  ASSERT_TRUE(pane->WaitFor("模型候选（非输入框）")) << pane->last();
  std::string s = pane->last();
  EXPECT_THAT(s, HasSubstr("› * fake"));
  EXPECT_THAT(s, HasSubstr("    spare"));
  EXPECT_THAT(s, HasSubstr("↑↓ 选择 · Enter 切换 · Tab 确认填入"));
  EXPECT_THAT(s, Not(HasSubstr(kSlashTitle)));

  pane->Keys({"Down"});
  ASSERT_TRUE(pane->WaitFor("›   spare")) << pane->last();
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("已切换模型: spare")) << pane->last();
  s = pane->last();
  EXPECT_THAT(s, Not(HasSubstr("模型候选（非输入框）")));
  EXPECT_THAT(s, HasSubstr("spare · "));
  EXPECT_THAT(testing::ReadFileOrEmpty(home.ConfigPath()), HasSubstr(R"("active": "spare")"));
  EXPECT_TRUE(model.Requests().empty());
}

// The position (1-based column, row) where text begins on the screen, {0, 0} when absent.
std::pair<int, int> CellOf(const std::string& screen, std::string_view text) {
  int row = RowOf(screen, text);
  if (row < 0) return {0, 0};
  std::string line = ScreenLines(screen)[static_cast<size_t>(row)];
  return {term::StringWidth(line.substr(0, line.find(text))) + 1, row + 1};
}

TEST_F(ChatInput, IdleScreenWritesNothingAndAClickOnTheLinkOpensTheBrowser) {
  auto pane = OpenChat(100, 30);
  std::this_thread::sleep_for(Ms(500));
  std::string out = pane->dir() + "/pane-output";
  pane->PipeTo(out);
  std::this_thread::sleep_for(Ms(2000));
  EXPECT_EQ(testing::ReadFileOrEmpty(out).size(), 0u) << "an idle chat drew a frame";
  // The pipe does see output: a key draws one.
  pane->Type("x");
  ASSERT_TRUE(pane->WaitFor("→ x")) << pane->last();
  for (int i = 0; i < 40 && testing::ReadFileOrEmpty(out).empty(); ++i) std::this_thread::sleep_for(Ms(50));
  EXPECT_GT(testing::ReadFileOrEmpty(out).size(), 0u);
  pane->PipeTo("");
  pane->Keys({"BSpace"});
  ASSERT_TRUE(pane->WaitFor("输入你的要求完成咖啡点单")) << pane->last();

  auto [x, y] = CellOf(pane->last(), "点击跳转官网>");
  ASSERT_GT(x, 0) << pane->last();
  pane->Raw("\x1b[<0;" + std::to_string(x + 2) + ";" + std::to_string(y) + "M");
  pane->Raw("\x1b[<0;" + std::to_string(x + 2) + ";" + std::to_string(y) + "m");
  for (int i = 0; i < 100 && !std::filesystem::exists(BrowserLog()); ++i) std::this_thread::sleep_for(Ms(50));
  auto record = nlohmann::json::parse(testing::ReadFileOrEmpty(BrowserLog()), nullptr, false);
  ASSERT_TRUE(record.is_object()) << "the browser was not started";
  EXPECT_EQ(record.value("url", ""), "http://127.0.0.1:1/cli");
  EXPECT_FALSE(pane->Dead());
}

TEST_F(ChatInput, ChineseTextAPasteWithMouseFragmentsAndAResize) {
  fakes::Reply reply = fakes::Reply::SSE({fakes::ContentEvent("第一行\n第二行\n第三行\n第四行\n第五行", "assistant")});
  model.Push(reply);
  auto pane = OpenChat(100, 30);
  pane->Type("帮我点一杯拿铁");
  ASSERT_TRUE(pane->WaitFor("→ 帮我点一杯拿铁")) << pane->last();
  for (int i = 0; i < 7; ++i) pane->Keys({"BSpace"});
  ASSERT_TRUE(pane->WaitFor("输入你的要求完成咖啡点单")) << pane->last();

  // A bracketed paste that carries mouse reports loses them.
  pane->Raw("\x1b[200~帮我[<64;10;5M点单[<65;10;6M\x1b[201~");
  ASSERT_TRUE(pane->WaitFor("→ 帮我点单")) << pane->last();
  EXPECT_THAT(pane->last(), Not(HasSubstr("[<6")));
  EXPECT_THAT(pane->last(), Not(HasSubstr(";10;")));

  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("第五行")) << pane->last();

  // Ten rows: the transcript keeps its end in view over the input box, the footer the last row.
  pane->Resize(100, 10);
  ASSERT_TRUE(pane->WaitGone("第一行")) << pane->last();
  std::string s = pane->Capture();
  auto lines = ScreenLines(s);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  ASSERT_EQ(lines.size(), 10u) << s;
  EXPECT_EQ(RowOf(s, "→ 输入你的要求完成咖啡点单"), 6) << s;
  EXPECT_THAT(lines[9], HasSubstr("fake · "));
  EXPECT_THAT(lines[2], HasSubstr("第四行"));
  EXPECT_THAT(lines[3], HasSubstr("第五行"));
  EXPECT_THAT(lines[5], HasSubstr("┌─"));

  // Back to thirty rows, still at the end; the guide above it comes back by scrolling up.
  pane->Resize(100, 30);
  ASSERT_TRUE(pane->WaitFor("第一行")) << pane->last();
  s = pane->last();
  EXPECT_THAT(s, HasSubstr("第五行"));
  EXPECT_THAT(s, HasSubstr("输入你的要求完成咖啡点单"));
  pane->Keys({"PageUp", "PageUp"});
  ASSERT_TRUE(pane->WaitFor("Zumira CLI")) << pane->last();
  EXPECT_THAT(pane->last(), HasSubstr("欢迎来到岚栖咖啡CLI!"));
}

TEST_F(ChatInput, CtrlCClearsThenTwiceEnds) {
  auto pane = OpenChat(100, 30);
  pane->Type("要清掉的字");
  ASSERT_TRUE(pane->WaitFor("→ 要清掉的字")) << pane->last();

  // Two presses within 200 ms count as one: the input is cleared, the hint shows, it runs on.
  pane->Keys({"C-c", "C-c"});
  ASSERT_TRUE(pane->WaitFor("Ctrl+C again to exit.")) << pane->last();
  EXPECT_THAT(pane->last(), Not(HasSubstr("要清掉的字")));
  std::this_thread::sleep_for(Ms(400));
  EXPECT_FALSE(pane->Dead()) << pane->Capture();
  EXPECT_THAT(pane->Capture(), HasSubstr("输入你的要求完成咖啡点单"));

  // A second press later (within two seconds) ends the program.
  pane->Keys({"C-c"});
  EXPECT_EQ(pane->WaitExit(), 0) << pane->Capture();
}

TEST_F(ChatInput, CtrlZSuspendsToTheShellAndFgRestoresTheScreen) {
  auto env = Env();
  env["PS1"] = "shell-ready$ ";
  PaneOptions opts;
  opts.env = env;
  opts.cwd = home.dir.path();
  Tmux pane({"/bin/bash", "--norc", "--noprofile", "-i"}, opts);
  ASSERT_TRUE(pane.started()) << pane.start_error();
  ASSERT_TRUE(pane.WaitFor("shell-ready$")) << pane.last();
  pane.Type(ZUMIRA_BINARY);
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("输入你的要求完成咖啡点单")) << pane.last();
  pane.Type("留着的字");
  ASSERT_TRUE(pane.WaitFor("→ 留着的字")) << pane.last();

  pane.Keys({"C-z"});
  ASSERT_TRUE(pane.WaitFor("Stopped")) << pane.last();
  std::string s = pane.last();
  EXPECT_THAT(s, HasSubstr("shell-ready$"));
  EXPECT_THAT(s, Not(HasSubstr("输入你的要求完成咖啡点单")));

  pane.Type("fg");
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("→ 留着的字")) << pane.last();
  s = pane.last();
  EXPECT_THAT(s, HasSubstr("Zumira CLI"));
  EXPECT_THAT(s, HasSubstr("欢迎来到岚栖咖啡CLI!"));
  EXPECT_THAT(s, HasSubstr("fake · "));
  EXPECT_THAT(s, Not(HasSubstr("Stopped")));
  EXPECT_THAT(s, Not(HasSubstr("shell-ready$")));

  // Still alive and answering keys.
  pane.Keys({"BSpace"});
  ASSERT_TRUE(pane.WaitGone("留着的字")) << pane.last();
  EXPECT_THAT(pane.last(), HasSubstr("→ 留着的"));
}

}  // namespace
}  // namespace zumira::chat
