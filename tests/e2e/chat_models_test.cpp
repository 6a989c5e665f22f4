// The chat's /models add and /model change config.json the way every writer does: a profile that
// another process added while the chat ran is kept.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/chat_session.h"

namespace zumira::e2e {
namespace {

using ::testing::ElementsAre;

class ChatModels : public chat::ChatSuite {
 protected:
  nlohmann::json OnDisk() const {
    auto j = nlohmann::json::parse(testing::ReadFileOrEmpty(home.ConfigPath()), nullptr, false);
    EXPECT_TRUE(j.is_object());
    return j.is_object() ? j : nlohmann::json::object();
  }
  std::vector<std::string> Profiles() const {
    nlohmann::json file = OnDisk();
    std::vector<std::string> names;
    for (const auto& [name, profile] : file["models"]["profiles"].items()) names.push_back(name);
    return names;
  }
};

TEST_F(ChatModels, KeepAProfileAnotherProcessAdded) {
  auto pane = OpenChat(100, 60);
  auto r =
      home.Run({"models", "add", "other", "--base-url", "https://o.example/v1", "--model", "mo", "--api-key", "ko"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  pane->Type("/models add c --base-url https://c.example/v1 --model mc --api-key kc");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("已保存模型 c")) << pane->last();
  EXPECT_THAT(Profiles(), ElementsAre("c", "fake", "other", "spare"));

  pane->Type("/model spare");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("已切换模型: spare")) << pane->last();
  EXPECT_THAT(Profiles(), ElementsAre("c", "fake", "other", "spare"));
  EXPECT_EQ(OnDisk()["models"]["active"], "spare");

  // The chat carries on with what it wrote: the other process's profile is listed too.
  pane->Type("/models list");
  pane->Keys({"Enter"});
  EXPECT_TRUE(pane->WaitFor("  other")) << pane->last();

  // A file the user made read-only: the switch holds for this run and the answer says why the
  // file was not written.
  ::chmod(home.ConfigPath().c_str(), 0400);
  pane->Type("/model fake");
  pane->Keys({"Enter"});
  EXPECT_TRUE(pane->WaitFor("已切换为 fake，但写入配置失败: 拒绝写入")) << pane->last();
  EXPECT_EQ(OnDisk()["models"]["active"], "spare");
}

}  // namespace
}  // namespace zumira::e2e
