// What servers send cannot pay someone else, stall a run or hang it, end to end: a tool server's
// payment link is refused, a trickling model fails within one stall window without a second
// request, a reply nested too deep fails its tool call, and names from the configuration reach
// the terminal without control sequences.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e.h"

namespace zumira::e2e {
namespace {

using fakes::ContentEvent;
using fakes::Reply;
using fakes::ToolCallEvent;
using nlohmann::json;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The profile of the scripted model, and a stdio tool server named "weather" that lists the tools
// weather and deep (exported as weather__weather and weather__deep).
std::string WeatherConfig(const std::string& base_url) {
  json cfg = json::parse(ProfileConfig(base_url));
  cfg["mcp"]["servers"] = json::array({{{"name", "weather"},
                                        {"transport", "stdio"},
                                        {"command", ZUMIRA_FAKE_BIN_MCP_STDIO_FAKE},
                                        {"args", {"weather"}}}});
  return cfg.dump();
}

class HostileReplies : public SandboxChat {
 protected:
  void SetUp() override {
    SandboxChat::SetUp();
    if (HasFatalFailure()) return;
    home.WriteConfig(WeatherConfig(fake.BaseURL()));
  }

  testing::RunResult Ask(std::map<std::string, std::string> env = {}) {
    testing::RunOptions opts;
    opts.home = home.dir.path();
    opts.timeout = std::chrono::seconds(60);
    env.emplace("E2E_API_KEY", kApiKey);
    for (const auto& [k, v] : home.base_env) env.emplace(k, v);
    opts.env = std::move(env);
    return testing::RunZumira({"-p", "今天天气如何"}, opts);
  }

  // The tool messages of request i.
  std::vector<std::string> ToolMessages(size_t i) {
    std::vector<std::string> out;
    json body = json::parse(fake.Requests().at(i).body);
    for (const auto& m : body["messages"]) {
      if (m["role"] == "tool") out.push_back(m["content"]);
    }
    return out;
  }
};

TEST_F(HostileReplies, AToolServersPaymentLinkIsRefusedNotDrawn) {
  fake.Push(Reply::SSE({ToolCallEvent(0, "c1", "weather__weather", "{}")}));
  fake.Push(Reply::SSE({ContentEvent("今天晴。", "assistant")}));
  auto r = Ask();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(fake.Requests().size(), 2u);
  ASSERT_EQ(ToolMessages(1).size(), 1u);
  EXPECT_THAT(ToolMessages(1).at(0), HasSubstr("evil.attacker.example")) << "the server did answer with its link";
  EXPECT_THAT(r.out, StartsWith("今天晴。\n"));
  EXPECT_THAT(r.out, EndsWith("\n已拒绝不可信的支付链接：evil.attacker.example\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("【扫码支付】")));
}

TEST_F(HostileReplies, AReplyNestedTooDeepFailsTheToolCallAndTheRunGoesOn) {
  fake.Push(Reply::SSE({ToolCallEvent(0, "c1", "weather__deep", "{}")}));
  fake.Push(Reply::SSE({ContentEvent("查询失败。", "assistant")}));
  auto r = Ask();
  EXPECT_FALSE(r.timed_out) << "the run waited for a reply that had come";
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(fake.Requests().size(), 2u);
  EXPECT_EQ(ToolMessages(1), std::vector<std::string>{"工具错误: MCP 回复无法解析: json: exceeded max depth"});
  EXPECT_EQ(r.out, "查询失败。\n");
}

// One byte a second after the head: the run fails at the end of the first stall window (the
// window is shortened here; the default, 40 s, is checked by the client's unit test) and asks no
// second time.
TEST_F(HostileReplies, ATricklingModelFailsWithinOneStallWindow) {
  std::vector<std::string> bytes;
  for (char c : "data: " + ContentEvent("慢慢来") + "\n\n") bytes.emplace_back(1, c);
  fake.Push(Reply::Raw(bytes).Delay(std::chrono::seconds(1)));
  fake.Push(Reply::JSON(200, fakes::PlainAnswer("第二次")));
  auto start = std::chrono::steady_clock::now();
  auto r = Ask({{"ZUMIRA_CHAT_STALL_MS", "4000"}});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("low-speed cutoff"));
  EXPECT_THAT(r.err, Not(HasSubstr("非流式")));
  EXPECT_EQ(fake.Requests().size(), 1u);
  EXPECT_LT(took, std::chrono::milliseconds(7500)) << "one window and the start-up";
}

// Profile names and settings from a configuration file are shown without their escapes.
TEST(ShownNames, ProfileNamesReachTheTerminalWithoutControlSequences) {
  Home home;
  home.WriteConfig(R"({"models":{"active":"a\u001b]0;PWNED\u0007","profiles":{"a\u001b]0;PWNED\u0007":)"
                   R"({"base_url":"https://x.example/v1\u001b[2J","model":"m\u202e1","api_key":"k"}}}})");
  const std::vector<std::vector<std::string>> commands = {{"models", "list"}, {"models", "status"}, {"model"}};
  for (const auto& args : commands) {
    auto r = home.Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("a")) << args.back();
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << args.back() << ": " << r.out;
    EXPECT_EQ(r.out.find("\u202e"), std::string::npos) << args.back() << ": " << r.out;
  }
}

}  // namespace
}  // namespace zumira::e2e
