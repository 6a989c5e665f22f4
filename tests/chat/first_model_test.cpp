// The first-model picker of the built binary in tmux: with no model profile the chat offers the
// presets and a stand-in local server, takes the model and a masked key, saves and checks them,
// and the next prompt goes to the new profile; the key is never written to the terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/chat_session.h"
#include "config/dotenv.h"

namespace zumira::chat {
namespace {

using fakes::ContentEvent;
using fakes::Reply;
using ::testing::HasSubstr;
using ::testing::Not;

using FirstModel = ChatSuite;

TEST_F(FirstModel, PickerSavesAndChecksALocalServerAndTheChatUsesIt) {
  constexpr const char* kKey = "sk-firstmodel-7f3a9c";
  home.WriteConfig(R"({"updates":{"disable_update_check":true}})");
  model.Push(Reply::JSON(200, R"({"data":[{"id":"local-7b"},{"id":"local-13b"}]})"));
  model.Push(Reply::JSON(200, fakes::PlainAnswer("p")));
  model.Push(Reply::SSE({ContentEvent("本机模型在此。", "assistant")}));
  auto env = Env();
  env["ZUMIRA_LOCAL_MODEL_PORTS"] = std::to_string(model.Port()) + ",0";

  auto pane = Open(env, 110, 34);
  const std::string output = home.dir.Sub("pane-output");
  pane->PipeTo(output);
  ASSERT_TRUE(pane->WaitFor("Ollama（本机）")) << pane->last();
  EXPECT_THAT(pane->last(), HasSubstr("DeepSeek  https://api.deepseek.com/v1  默认模型 deepseek-chat"));
  pane->Keys({"Up", "Enter"});
  ASSERT_TRUE(pane->WaitFor("模型 ID: local-7b")) << pane->last();
  pane->Keys({"Down", "Enter"});
  ASSERT_TRUE(pane->WaitFor("API Key:")) << pane->last();
  pane->Type(kKey);
  ASSERT_TRUE(pane->WaitFor(std::string(std::strlen(kKey), '*'))) << pane->last();
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("密钥和模型可用")) << pane->last();
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitGone("密钥和模型可用")) << pane->last();

  pane->Type("你好");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("本机模型在此。")) << pane->last();
  EXPECT_THAT(pane->last(), HasSubstr("ollama · "));  // the footer names the profile

  auto reqs = model.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].path, "/v1/models");
  for (size_t i : {1u, 2u}) EXPECT_EQ(reqs[i].Header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(nlohmann::json::parse(reqs[2].body)["model"], "local-13b");

  const std::string env_file = home.dir.Sub(".zumira/.env");
  EXPECT_EQ(testing::FileMode(env_file), 0600);
  EXPECT_EQ(config::ReadDotEnvKey(env_file, "OLLAMA_API_KEY").value, kKey);
  pane->PipeTo("");
  EXPECT_THAT(testing::ReadFileOrEmpty(output), Not(HasSubstr(kKey)));
  EXPECT_THAT(testing::ReadFileOrEmpty(home.dir.Sub(".zumira/prompt_history.jsonl")), Not(HasSubstr(kKey)));
  EXPECT_THAT(testing::ReadFileOrEmpty(home.ConfigPath()), Not(HasSubstr(kKey)));
}

}  // namespace
}  // namespace zumira::chat
