// The slash dispatcher on the chat state: its words, and the model management behind /model and
// /models against a configuration file in a temporary directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "session/chat_model.h"
#include "slash/help.h"
#include "slash/slash.h"
#include "testing/support.h"
#include "version/version.h"

namespace zumira::slash {
namespace {

using session::chatModel;
using session::newChat;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Typed lines go to handleSlash on a chat built by newChat, and the returned slashResult is
// checked: handled or not, quit or not, an answer text, or a background command with its label.
// The ModelsSlash fixture adds a saved profile, so that an answer can be compared with the chat
// state, the in-memory config and the file, which have to agree. The chat works on the config
// through the pointer given to newChat, so the config must outlive it.
TEST(HandleSlash, AnswersOfTheCommandWords) {
  config::Config cfg;
  chatModel m = newChat(base::Context::Background(), &cfg, "/tmp/z/config.json", "", "sys");
  // Expected and actual help come from the same function, so these cases pin which words lead to
  // the help, not its wording.
  const std::string help = SlashHelpText();
  struct Case {
    std::string input;
    std::string text;
  } cases[] = {
      {"/", help},
      {"/help", help},
      {"  /HELP  ", help},
      {"/?", help},
      {"/h", help},
      {"/cfg", "配置文件：/tmp/z/config.json"},
      {"/Config extra", "配置文件：/tmp/z/config.json"},
      {"/NoSuch arg", "未知指令 /nosuch。输入 /help 查看列表。"},
      {"/ help", "未知指令 /。输入 /help 查看列表。"},
      {"//help", "未知指令 //help。输入 /help 查看列表。"},
      {"/helpx", "未知指令 /helpx。输入 /help 查看列表。"},
      {"/store 39.9", "用法：/store <纬度> <经度>（示例：/store 39.9042 116.4074）"},
      {"/store north 116.4", "纬度无效：north"},
      {"/menu", "用法：/menu <deptId> [关键词]（示例：/menu 363457 或 /menu 363457 拿铁）"},
      {"/menu abc", "deptId 无效：abc"},
      {"/models", "【/models 模型配置】"},
  };
  // The word is matched without regard to case or surrounding blanks, and an unknown one is echoed
  // in lower case: "/NoSuch arg" is answered with /nosuch. In "/ help" the word is empty, so the
  // answer names "/" alone.
  for (const auto& c : cases) {
    slashResult r = slash::handleSlash(m, c.input);
    EXPECT_TRUE(r.handled) << c.input;
    EXPECT_FALSE(r.quit) << c.input;
    // Incomplete or invalid arguments to /store and /menu are answered at once; a command must not
    // be started for them.
    EXPECT_FALSE(r.command) << c.input;
    // The usage text of /models is pinned only by its heading and one of its lines; the other
    // cases must match in full.
    if (c.input == "/models") {
      EXPECT_THAT(r.text, StartsWith(c.text));
      EXPECT_THAT(r.text, HasSubstr("/models remove <名称>"));
    } else {
      EXPECT_EQ(r.text, c.text) << c.input;
    }
  }
  slashResult v = slash::handleSlash(m, "/V");
  EXPECT_EQ(v.text, "zumira " + version::VersionText());
  // The line above calls the same function on both sides and would pass with an empty version, so
  // this is checked apart.
  EXPECT_NE(version::VersionText(), "");
}

TEST(HandleSlash, QuitWordsAndTextThatIsNoCommand) {
  config::Config cfg;
  chatModel m = newChat(base::Context::Background(), &cfg, "/tmp/z/config.json", "", "sys");
  // Quit words ignore case, leading blanks and anything typed after them.
  for (const char* in : {"/q", "/Q", "/quit", "/exit", " /EXIT now"}) {
    slashResult r = slash::handleSlash(m, in);
    EXPECT_TRUE(r.handled && r.quit) << in;
    EXPECT_EQ(r.text, "") << in;
  }
  // The slash must be the first character after leading blanks, so "/menu" inside a sentence is
  // ordinary chat text. A bare "help" is not handled here either; BareHelpAsSlash is what turns it
  // into a slash line.
  for (const char* in : {"", "   ", "help", "帮我点一杯拿铁 /menu", "q"}) {
    slashResult r = slash::handleSlash(m, in);
    EXPECT_FALSE(r.handled) << in;
    EXPECT_FALSE(r.quit) << in;
  }
}

TEST(HandleSlash, BackgroundCommandsCarryTheirLabels) {
  config::Config cfg;
  chatModel m = newChat(base::Context::Background(), &cfg, "/tmp/z/config.json", "", "sys");
  struct Case {
    std::string input;
    std::string label;
  } cases[] = {
      {"/store 39.9 116.4", "查询附近门店…"}, {"/STORE -33.5 151", "查询附近门店…"},
      {"/menu 363457", "查询饮品菜单…"},      {"/menu 363457 拿铁 大杯", "查询饮品菜单…"},
      {"/login", "等待浏览器登录…"},          {"/logout", "正在退出登录…"},
  };
  for (const auto& c : cases) {
    slashResult r = slash::handleSlash(m, c.input);
    EXPECT_TRUE(r.handled) << c.input;
    // The command is only tested for presence and not called, so the test itself starts no query
    // or login.
    EXPECT_TRUE(static_cast<bool>(r.command)) << c.input;
    EXPECT_EQ(r.label, c.label) << c.input;
    EXPECT_EQ(r.text, "") << c.input;
  }
}

TEST(HandleSlash, ClearForgetsConversationAndOrders) {
  config::Config cfg;
  chatModel m = newChat(base::Context::Background(), &cfg, "/tmp/z/config.json", "", "sys");
  // Both the history and the order register are filled first; otherwise the emptiness checks below
  // would pass without any clearing.
  m.history = {{"user", "来杯拿铁", ""}, {"assistant", "好的", ""}};
  m.orderReg.ingestCreate("20260101000001");
  slashResult r = slash::handleSlash(m, "/CLS");
  EXPECT_EQ(r.text, "已清空对话。");
  EXPECT_TRUE(m.history.empty());
  EXPECT_TRUE(m.orderReg.orders().empty());
  EXPECT_EQ(m.orderReg.LatestOrderID(), "");
}

// Fixture with one saved profile, "a", which is also the chat's active model. Its key contains
// "secret" so that the status test can search the output for a leak.
class ModelsSlash : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.Sub("config.json");
    ASSERT_TRUE(config::UpsertProfile(cfg, "a", true, {"https://a.example/v1", "ka-secret", "", "ma", {}}).has_value());
    // The file has to exist before the first command, because tests read it back through OnDisk or
    // compare its bytes before and after.
    ASSERT_TRUE(config::SavePath(path, cfg).has_value());
    // The chat gets the address of the fixture's own cfg, so a change made to cfg later in a test
    // is visible to the next command.
    m = newChat(base::Context::Background(), &cfg, path, "a", "sys");
  }
  // For lines that are answered with text at once. A quit or a background command is recorded as a
  // failure, but the text is still returned and the test goes on.
  std::string Say(const std::string& in) {
    slashResult r = slash::handleSlash(m, in);
    EXPECT_TRUE(r.handled) << in;
    EXPECT_FALSE(r.quit || r.command) << in;
    return r.text;
  }
  // Reads and decodes the file anew on each call, so it shows what was really saved and not what
  // cfg holds in memory. If decoding fails, the failure is recorded and an empty config returned,
  // which avoids dereferencing an empty result.
  config::Config OnDisk() {
    auto c = config::DecodeConfig(testing::ReadFileOrEmpty(path));
    EXPECT_TRUE(c.has_value());
    return c ? *c : config::Config{};
  }

  // Members are destroyed in reverse order: m goes before the cfg it points to, and the directory
  // goes last.
  testing::TempDir dir;
  std::string path;
  config::Config cfg;
  chatModel m;
};

TEST_F(ModelsSlash, AddSwitchListStatusRemove) {
  // One message is enough to tell the two commands apart: adding must keep it, switching must drop
  // it.
  m.history = {{"user", "hi", ""}};
  EXPECT_EQ(Say("/models add b --base-url https://b.example/v1 --model mb --api-key kb-secret"),
            "已保存模型 b → " + path + "\n当前模型: a");
  EXPECT_EQ(m.history.size(), 1u) << "adding keeps the conversation";
  EXPECT_EQ(OnDisk().Models.Profiles.count("b"), 1u);
  EXPECT_EQ(OnDisk().Models.Active, "a");

  EXPECT_EQ(Say("/model  b "), "已切换模型: b");
  EXPECT_EQ(m.activeModel, "b");
  EXPECT_TRUE(m.history.empty()) << "switching starts a new conversation";
  EXPECT_EQ(OnDisk().Models.Active, "b");

  // The active profile is marked with "* " and the other is indented by two blanks, so the names
  // line up.
  EXPECT_EQ(Say("/MODELS LIST"), "当前: b\n\n  a\n* b\n\n切换: /model <名称> · 添加: /models add … · 帮助: /models");
  EXPECT_EQ(Say("/model"), Say("/models list"));

  std::string status = Say("/models status");
  // The expected start stops at "a: " because the text describing the key is not pinned here; the
  // check for "secret" below covers both ka-secret and kb-secret.
  EXPECT_THAT(status,
              StartsWith("config: " + path + "\nactive: b\n  base_url: https://b.example/v1\n  model: mb\n  a: "));
  EXPECT_THAT(status, HasSubstr("\n  b: "));
  EXPECT_THAT(status, Not(HasSubstr("secret")));
  EXPECT_FALSE(status.ends_with("\n"));

  EXPECT_EQ(Say("/models remove"), "用法: /models remove <名称>");
  // By now b is active, so removing a leaves a working model and gives the plain answer. Removing
  // the last profile is tested separately.
  EXPECT_EQ(Say("/models remove a"), "已删除模型 a");
  EXPECT_EQ(OnDisk().Models.Profiles.count("a"), 0u);
  EXPECT_EQ(Say("/models Frob x"), "未知子命令 /models frob。输入 /models 查看用法。");
}

TEST_F(ModelsSlash, AddWithSetActiveSwitchesAndRebuildsSystem) {
  EXPECT_EQ(Say("/models add c --base-url https://c.example --model mc --api-key kc --set-active"),
            "已保存模型 c → " + path + "\n当前模型: c");
  EXPECT_EQ(m.activeModel, "c");
  EXPECT_EQ(OnDisk().Models.Active, "c");
  // The fixture created the chat with "sys" as its system text; a switch through --set-active must
  // replace it.
  EXPECT_NE(m.system, "sys");
}

TEST(ModelsSlashErrLine, FollowsTheModelHint) {
  testing::TempDir dir;
  config::Config cfg;
  chatModel m = newChat(base::Context::Background(), &cfg, dir.Sub("config.json"), "", "sys");
  // With no profile configured, newChat itself puts the hint in errLine. Without this check, its
  // absence after the add would prove nothing.
  EXPECT_THAT(m.errLine, HasSubstr("未配置 LLM 模型"));
  slashResult r = slash::handleSlash(m, "/models add c --base-url https://c.example --model mc --api-key kc");
  EXPECT_THAT(r.text, StartsWith("已保存模型 c → "));
  EXPECT_THAT(m.errLine, Not(HasSubstr("LLM"))) << "the first profile becomes active";
  EXPECT_EQ(m.activeModel, "c");
}

TEST_F(ModelsSlash, ErrorsAreAnswersAndLeaveTheFileAlone) {
  std::string before = testing::ReadFileOrEmpty(path);
  EXPECT_EQ(Say("/models add d --base-url u --model m"), "需要 --api-key");
  std::string unknown = Say("/model nosuch");
  // The wording for an unknown name is left open: it must not be empty and must not read like a
  // successful switch.
  EXPECT_THAT(unknown, Not(StartsWith("已切换")));
  EXPECT_NE(unknown, "");
  EXPECT_EQ(m.activeModel, "a");
  EXPECT_EQ(testing::ReadFileOrEmpty(path), before);
}

TEST_F(ModelsSlash, RemovingTheLastProfileSavesThenReportsTheModelHint) {
  std::string text = Say("/models remove a");
  // The answer is the hint and not a deletion message, yet the removal has been saved, as the
  // empty profile list on disk shows.
  EXPECT_THAT(text, StartsWith("未配置 LLM 模型"));
  EXPECT_TRUE(OnDisk().Models.Profiles.empty());
  EXPECT_EQ(Say("/model"),
            "未配置 models.profiles。\n添加: /models add <名称> --base-url <URL> --model <ID> --api-key <Key> "
            "[--set-active]\n帮助: /models");
}

TEST_F(ModelsSlash, SwitchStaysWhenTheFileCannotBeWritten) {
  // Only the in-memory config gets b. The switch still finds it, because the chat shares cfg.
  ASSERT_TRUE(config::UpsertProfile(cfg, "b", false, {"https://b.example/v1", "kb", "", "mb", {}}).has_value());
  m.resolvedCfgPath = dir.Sub("missing/dir/config.json");
  // A plain file stands where the parent directory would be, so the write fails even if the writer
  // creates missing directories, and whatever the user's permissions.
  testing::WriteFileOrDie(dir.Sub("missing"), "a file where a directory should be");
  std::string text = Say("/model b");
  EXPECT_THAT(text, StartsWith("已切换为 b，但写入配置失败: "));
  // A failed write does not undo the switch: chat and in-memory config both stay on b, and the
  // answer reports the failure.
  EXPECT_EQ(m.activeModel, "b");
  EXPECT_EQ(cfg.Models.Active, "b");
  EXPECT_THAT(Say("/models add e --base-url u --model m --api-key k"), StartsWith("写入配置失败: "));
}

}  // namespace
}  // namespace zumira::slash
