// The login gate of the full-screen chat, the login through a stand-in browser, /logout, the
// update hint, and the start without a terminal: the built binary in tmux.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/chat_session.h"
#include "fakes/manifest_fake.h"

namespace zumira::chat {
namespace {

using fakes::ContentEvent;
using fakes::Reply;
using ::testing::HasSubstr;
using ::testing::Not;

using ChatGate = ChatSuite;

TEST_F(ChatGate, WithoutTokenShowsTheMenuAndEscEnds) {
  // Open is used here and not OpenChat, because OpenChat waits for the input prompt, which the
  // gate does not show.
  auto pane = Open(Env(false));
  ASSERT_TRUE(pane->WaitFor("请登录后继续，或退出应用。")) << pane->last();
  std::string s = pane->last();
  EXPECT_THAT(s, HasSubstr("未登录 请完成授权"));
  EXPECT_THAT(s, HasSubstr("❯ 1. 登录授权继续"));
  EXPECT_THAT(s, HasSubstr("  2. 退出应用"));
  EXPECT_THAT(s, HasSubstr("↑↓ 选择 · Enter 确认 · Esc 退出"));
  // The update check is off in this HOME: no hint at all.
  EXPECT_THAT(s, Not(HasSubstr("版本")));

  // The marker moves with the selection, and the row it left gets two blanks in its place, so both
  // rows are checked.
  pane->Keys({"Down"});
  ASSERT_TRUE(pane->WaitFor("❯ 2. 退出应用")) << pane->last();
  EXPECT_THAT(pane->last(), HasSubstr("  1. 登录授权继续"));

  pane->Keys({"Escape"});
  EXPECT_EQ(pane->WaitExit(), 0) << pane->Capture();
}

TEST_F(ChatGate, WithTokenOpensTheChatLoggedIn) {
  auto pane = Open(Env(true));
  ASSERT_TRUE(pane->WaitFor("已登录")) << pane->last();
  ASSERT_TRUE(pane->WaitFor("输入你的要求完成咖啡点单")) << pane->last();
  // The screen is taken after both waits, so the checks for absent texts look at the finished chat
  // and not at a passing state of the login check.
  std::string s = pane->last();
  EXPECT_THAT(s, HasSubstr("Zumira CLI v"));
  EXPECT_THAT(s, HasSubstr("欢迎来到岚栖咖啡CLI!"));
  EXPECT_THAT(s, Not(HasSubstr("请登录后继续")));
  EXPECT_THAT(s, Not(HasSubstr("正在验证登录状态…")));
  EXPECT_THAT(s, Not(HasSubstr(sandbox_->token())));
  EXPECT_FALSE(pane->Dead());
}

TEST_F(ChatGate, LoginThroughTheBrowserLogoutAndLoginAgainKeepTheConversation) {
  // The site hands out the sandbox's own token, so the login it completes is one the order service
  // accepts.
  LoginSite site(sandbox_->token());
  auto env = Env(false);
  env["ZUMIRA_AUTH_BASE_URL"] = site.Base();
  // Tall enough for the whole conversation in the transcript.
  auto pane = Open(env, 100, 50);
  ASSERT_TRUE(pane->WaitFor("❯ 1. 登录授权继续")) << pane->last();

  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("输入你的要求完成咖啡点单", Ms(15000))) << pane->last();
  EXPECT_THAT(pane->last(), HasSubstr("已登录"));
  EXPECT_EQ(site.Hits(), 1);
  // This run got no token from the environment, so the one in .env can only come from the login.
  // That makes its absence after /logout below meaningful.
  EXPECT_THAT(testing::ReadFileOrEmpty(home.dir.Sub(".zumira/.env")), HasSubstr(sandbox_->token()));
  EXPECT_THAT(pane->last(), Not(HasSubstr(sandbox_->token())));

  model.Push(Reply::SSE({ContentEvent("你好，我是点单助手。", "assistant")}));
  pane->Type("你好");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("你好，我是点单助手。")) << pane->last();

  pane->Type("/logout");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("请登录后继续，或退出应用。")) << pane->last();
  EXPECT_THAT(pane->last(), HasSubstr("❯ 1. 登录授权继续"));
  EXPECT_THAT(pane->last(), Not(HasSubstr("你好，我是点单助手。")));
  EXPECT_THAT(testing::ReadFileOrEmpty(home.dir.Sub(".zumira/.env")), Not(HasSubstr(sandbox_->token())));

  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("输入你的要求完成咖啡点单", Ms(15000))) << pane->last();
  // A second visit to the site shows that /logout really ended the login; a token still in use
  // would have opened the chat without one.
  EXPECT_EQ(site.Hits(), 2);
  std::string s = pane->last();
  EXPECT_THAT(s, HasSubstr("已登录"));
  // The conversation, in order, with the /logout that was sent.
  size_t asked = s.find("你好\n"), answered = s.find("你好，我是点单助手。"), logout = s.find("/logout\n");
  // The prompt is searched with its line break because the answer begins with the same two
  // characters, followed by a comma. Without the break the search could match the answer instead.
  ASSERT_NE(asked, std::string::npos) << s;
  ASSERT_NE(answered, std::string::npos) << s;
  ASSERT_NE(logout, std::string::npos) << s;
  EXPECT_LT(asked, answered);
  EXPECT_LT(answered, logout);
  // Two headings for the user's turns, one for the greeting and one for /logout. A conversation
  // drawn twice after the new login would give more.
  EXPECT_EQ(Count(s, "你 ·"), 2u) << s;
}

// /login while logged in says so and starts nothing; /login --force starts the new login.
TEST_F(ChatGate, LoginWhileLoggedInAsksForForce) {
  LoginSite site(sandbox_->token());
  auto env = Env();
  env["ZUMIRA_AUTH_BASE_URL"] = site.Base();
  auto pane = Open(env);
  ASSERT_TRUE(pane->WaitFor("输入你的要求完成咖啡点单")) << pane->last();

  pane->Type("/login");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("当前已登录岚栖点单")) << pane->last();
  // Nothing on the screen marks a login that does not start, so a short pause gives a wrongly
  // started one time to reach the site or the browser log.
  std::this_thread::sleep_for(Ms(300));
  EXPECT_EQ(site.Hits(), 0);
  EXPECT_FALSE(std::filesystem::exists(BrowserLog())) << "no browser was started";

  pane->Type("/login --force");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("登录成功", Ms(15000))) << pane->last();
  EXPECT_EQ(site.Hits(), 1);
}

// `zumira login` on a terminal with a working login asks first: no keeps it, yes logs in anew.
TEST_F(ChatGate, LoginCommandOnATerminalAsksBeforeReplacingAWorkingLogin) {
  LoginSite site(sandbox_->token());
  auto env = Env();
  env["ZUMIRA_AUTH_BASE_URL"] = site.Base();
  PaneOptions opts;
  opts.env = env;
  opts.cwd = home.dir.path();
  {
    // Each run has its own block, so the first pane is gone before the second starts. Both use the
    // same environment with its token, and so both find a working login and ask.
    Tmux pane({ZUMIRA_BINARY, "login"}, opts);
    ASSERT_TRUE(pane.WaitFor("是否重新登录？[y/N]")) << pane.last();
    pane.Type("n");
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitFor("未重新登录")) << pane.last();
    EXPECT_EQ(site.Hits(), 0);
  }
  {
    Tmux pane({ZUMIRA_BINARY, "login"}, opts);
    ASSERT_TRUE(pane.WaitFor("是否重新登录？[y/N]")) << pane.last();
    pane.Type("y");
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitFor("登录成功，已写入", Ms(15000))) << pane.last();
    // The counter runs on across both blocks: 0 after the refusal and 1 here mean that only the
    // second run went to the site.
    EXPECT_EQ(site.Hits(), 1);
  }
}

TEST_F(ChatGate, UpdateHintShowsTheCheckThenItsOutcomeInAccent) {
  fakes::ManifestFake manifest;
  manifest.Set(200, fakes::ManifestBody("v9.9.9", {{"linux", "amd64", "https://dl.example/zumira", "1"}}));
  // The answer is held back so that the checking state lasts until Release. Otherwise the check
  // could finish before the pane is read, and the first wait would miss it.
  manifest.Hold();
  // Replaces the configuration from SetUp, which turns the update check off. It has to be written
  // before the binary starts.
  home.WriteConfig(ChatConfig(model.BaseURL(), manifest.URL()));
  auto pane = Open(Env(true));
  ASSERT_TRUE(pane->WaitFor("正在检查版本更新…")) << pane->last();
  ASSERT_TRUE(pane->WaitFor("已登录")) << pane->last();
  // The hint is still there once the chat is logged in, so a slow update check does not hold up
  // the login.
  EXPECT_THAT(pane->last(), HasSubstr("正在检查版本更新…"));

  manifest.Release();
  ASSERT_TRUE(pane->WaitFor("发现新版本 v9.9.9")) << pane->last();
  EXPECT_THAT(pane->last(), Not(HasSubstr("正在检查版本更新…")));
  bool accented = false;
  // Lines(true) keeps the colour sequences. 38;2;42;69;224 sets a 24-bit foreground colour of red
  // 42, green 69 and blue 224, and it is looked for anywhere on the hint's row.
  for (const auto& line : pane->Lines(true)) {
    if (line.find("发现新版本") != std::string::npos) accented = line.find("38;2;42;69;224") != std::string::npos;
  }
  EXPECT_TRUE(accented) << pane->Capture(true);
  ASSERT_FALSE(manifest.Hits().empty());
  EXPECT_EQ(manifest.Hits().front().path, "/cli/manifest.json");
}

TEST_F(ChatGate, WithoutATerminalItRefusesAndDrawsNothing) {
  testing::RunOptions opts;
  opts.home = home.dir.path();
  opts.env = {{"E2E_API_KEY", e2e::kApiKey},
              {"ZUMIRA_ORDER_MCP_URL", sandbox_->url()},
              {"ZUMIRA_MCP_ORDER_TOKEN", sandbox_->token()}};
  opts.timeout = Ms(20000);
  auto r = testing::RunZumira({}, opts);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("当前环境没有交互式终端（stdin 非 TTY"));
  // Terminal control sequences start with the escape character, so its absence from both streams
  // shows that no screen was drawn and no colour set.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_TRUE(model.Requests().empty());
}

}  // namespace
}  // namespace zumira::chat
