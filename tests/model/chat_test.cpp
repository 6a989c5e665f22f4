/*
 * Runs the chat completion functions against a scripted chat server, so the exact body, header and
 * path of a request can be compared with what the caller passed in. Each test queues the replies
 * it needs, builds a configuration around the fake's base URL, makes the call and then inspects
 * the result or the recorded requests. completePlain covers the successful answers, while Complete
 * is called with configurations it must refuse. The fixture puts the API key in the environment,
 * which has to happen before the key is resolved.
 */
#include "model/chat.h"

#include <gtest/gtest.h>

#include "base/environ.h"
#include "config/config.h"
#include "fakes/chat_fake.h"

namespace zumira::model {
namespace {

using fakes::ChatFake;
using fakes::Reply;

// The request configuration as the chat hands it over: the active profile's copy.
config::Config ProfileConfig(const std::string& base_url, const std::string& key_env) {
  config::Config cfg;
  cfg.Models.Active = "main";
  cfg.Models.Profiles["main"] = config::ModelCfg{base_url, "", key_env, "deepseek-chat", {}};
  auto copy = cfg.ForProfile("main");
  // A fatal gtest assertion needs a void function, so a profile that fails to resolve is recorded
  // here as a non-fatal failure.
  EXPECT_TRUE(copy) << copy.error().message();
  return *copy;
}

class CompleteTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(base::Setenv("ZUMIRA_TEST_CHAT_KEY", "sk-from-env")); }
  void TearDown() override { (void)base::Unsetenv("ZUMIRA_TEST_CHAT_KEY"); }
};

// Complete itself always offers the order service's tools (see engine_complete_test.cpp); the
// request without tools is completePlain.
TEST_F(CompleteTest, PlainCompletionSendsHistoryAndReturnsTheAnswer) {
  struct Case {
    std::string system;
    std::string messages_json;  // the "messages" member of the ordinary request
  };
  const std::string history_json =
      R"({"role":"user","content":"来杯拿铁"},{"role":"assistant","content":"好的","reasoning_content":"想了想"},)"
      R"({"role":"user","content":"再来一杯"})";
  // The first system prompt must arrive with its leading space and trailing newline untouched; the
  // second is only whitespace, so no system message is sent.
  const std::vector<Case> cases = {
      {" 你是点单助手\n", R"([{"role":"system","content":" 你是点单助手\n"},)" + history_json + "]"},
      {" \n\t", "[" + history_json + "]"},
  };
  const std::vector<Msg> history = {
      {"user", "来杯拿铁", ""}, {"assistant", "好的", "想了想"}, {"user", "再来一杯", ""}};
  for (const auto& c : cases) {
    ChatFake fake;
    // This reply refuses the streamed attempt, and the next one answers the ordinary request that
    // follows. That is why the checks below read reqs[1].
    fake.Push(Reply::JSON(500, "stream refused"));
    fake.Push(Reply::JSON(200, fakes::PlainAnswer("两杯拿铁", "嗯")));
    // The extra slash must not reach the request path, which is checked below.
    auto cfg = ProfileConfig(fake.BaseURL() + "/", "ZUMIRA_TEST_CHAT_KEY");
    std::vector<std::string> progress, reasoning;
    auto got = completePlain(
        base::Context::Background(), cfg, config::ResolveModelAPIKey(cfg), c.system,
        [&](std::string_view p) { progress.emplace_back(p); }, [&](std::string_view r) { reasoning.emplace_back(r); },
        history);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, (Msg{"assistant", "两杯拿铁", "嗯"}));
    // One progress line is expected although two requests were made.
    EXPECT_EQ(progress, std::vector<std::string>{"模型推理中…"});
    EXPECT_EQ(reasoning, std::vector<std::string>{"嗯"});
    auto reqs = fake.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The body is compared as text, so member order counts, and having no tools is written as
    // null.
    EXPECT_EQ(reqs[1].body, R"({"model":"deepseek-chat","messages":)" + c.messages_json + R"(,"tools":null})");
    EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer sk-from-env");
    EXPECT_EQ(reqs[1].path, "/v1/chat/completions");
  }
}

TEST_F(CompleteTest, NullCallbacksAndStreamedAnswer) {
  ChatFake fake;
  fake.Push(Reply::SSE({fakes::ReasoningEvent("r"), fakes::ContentEvent("ok")}));
  auto cfg = ProfileConfig(fake.BaseURL(), "ZUMIRA_TEST_CHAT_KEY");
  auto got = completePlain(base::Context::Background(), cfg, config::ResolveModelAPIKey(cfg), "", nullptr, nullptr,
                           {{"user", "hi", ""}});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, (Msg{"assistant", "ok", "r"}));
}

TEST_F(CompleteTest, InvalidProfileFailsBeforeAnyRequest) {
  ChatFake fake;
  config::Config none;
  auto got = Complete(base::Context::Background(), none, "", {{"user", "hi", ""}}, nullptr, nullptr, nullptr);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "未配置 models.profiles，请在 config.json 的 models.profiles 下添加至少一个模型");

  // The fixture sets a different variable, so this key cannot be resolved and the error has to
  // name the variable to fill in.
  auto missing_key = ProfileConfig(fake.BaseURL(), "ZUMIRA_TEST_UNSET_KEY");
  got = Complete(base::Context::Background(), missing_key, "", {{"user", "hi", ""}}, nullptr, nullptr, nullptr);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "未配置 API Key：请在 ~/.zumira/.env 写入 ZUMIRA_TEST_UNSET_KEY=你的密钥");
  EXPECT_TRUE(fake.Requests().empty());
}

}  // namespace
}  // namespace zumira::model
