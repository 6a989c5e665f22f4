// Slash commands through the one-shot run: the built binary in a temporary HOME; /store and /menu
// against the order sandbox started as a separate process on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e.h"
#include "slash/help.h"
#include "version/version.h"

namespace zumira::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Passes slash commands as the prompt of a one-shot run and checks exit code, both output streams
// and, for the model commands, the configuration file. The base fixture's profile points at a
// loopback port where it starts no server, so the expected answers must come from the program
// itself. SlashOrder adds an order sandbox that is started with this token, and its Env chooses
// the token a run presents. Each Say is a new process, so one command affects the next only
// through what it leaves in HOME.
constexpr const char* kOrderToken = "slash-e2e-order-token-51c2";

class SlashOneShot : public ::testing::Test {
 protected:
  void SetUp() override { home.WriteConfig(ProfileConfig("http://127.0.0.1:9/v1")); }
  testing::RunResult Say(const std::string& prompt, std::map<std::string, std::string> env = {}) {
    return home.Run({"-p", prompt}, std::move(env));
  }
  Home home;
};

TEST_F(SlashOneShot, AnswersWithoutTheModelOrTheOrderService) {
  const std::string help = slash::SlashHelpText() + "\n";
  // Surrounding blanks and letter case do not matter, and help and ? work without a slash. An
  // unknown command is echoed in lower case without its arguments, beyond ASCII too: /ÄBC comes
  // back as /äbc.
  struct Case {
    std::string prompt;
    std::string out;
  } cases[] = {
      {"help", help},
      {"HELP", help},
      {" ? ", help},
      {"/Help", help},
      {"/", help},
      {"/q", ""},
      {"/EXIT", ""},
      {"/nosuch", "未知指令 /nosuch。输入 /help 查看列表。\n"},
      {"/NoSuch x", "未知指令 /nosuch。输入 /help 查看列表。\n"},
      {"/ÄBC", "未知指令 /äbc。输入 /help 查看列表。\n"},
      {"/clear", "已清空对话。\n"},
      {"/cfg", "配置文件：" + home.ConfigPath() + "\n"},
      {"/version", "zumira " + version::VersionText() + "\n"},
      // A parse error is an answer; nothing is run, so no login is needed.
      {"/store 39.9", "用法：/store <纬度> <经度>（示例：/store 39.9042 116.4074）\n"},
      {"/menu x", "deptId 无效：x\n"},
  };
  // Usage errors and unknown commands count as answers as well: exit code 0, text on standard
  // output, nothing on standard error.
  for (const auto& c : cases) {
    auto r = Say(c.prompt);
    EXPECT_EQ(r.exit_code, 0) << c.prompt << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.prompt;
    EXPECT_EQ(r.err, "") << c.prompt;
  }
}

// The steps build on each other through the file: ds is added, made active, listed, and only then
// is fake removed.
TEST_F(SlashOneShot, ModelsAddSwitchListWriteTheFile) {
  const std::string key = "sk-slash-e2e-secret-77";
  const std::string path = home.ConfigPath();
  auto add = Say("/models add ds --base-url https://api.example/v1 --model m1 --api-key " + key);
  EXPECT_EQ(add.exit_code, 0) << add.err;
  EXPECT_EQ(add.out, "已保存模型 ds → " + path + "\n当前模型: fake\n");
  // With exceptions off, a missing or broken file gives a discarded value instead of a throw, and
  // the is_object check stops the test there.
  auto file = nlohmann::json::parse(testing::ReadFileOrEmpty(path), nullptr, false);
  ASSERT_TRUE(file.is_object());
  // Adding a profile does not switch to it; fake stays active until /model ds.
  EXPECT_EQ(file["models"]["active"], "fake");
  EXPECT_EQ(file["models"]["profiles"]["ds"]["base_url"], "https://api.example/v1");
  EXPECT_EQ(file["models"]["profiles"]["ds"]["model"], "m1");

  auto sw = Say("/model ds");
  EXPECT_EQ(sw.exit_code, 0) << sw.err;
  EXPECT_EQ(sw.out, "已切换模型: ds\n");
  file = nlohmann::json::parse(testing::ReadFileOrEmpty(path), nullptr, false);
  EXPECT_EQ(file["models"]["active"], "ds");

  auto list = Say("/models list");
  EXPECT_EQ(list.out, "当前: ds\n\n* ds\n  fake\n\n切换: /model <名称> · 添加: /models add … · 帮助: /models\n");
  auto status = Say("/MODELS status");
  EXPECT_THAT(status.out,
              StartsWith("config: " + path + "\nactive: ds\n  base_url: https://api.example/v1\n  model: m1\n"));

  auto bad = Say("/model nosuch");
  // A failed switch still exits with 0, so only the text tells it from a successful one.
  EXPECT_EQ(bad.exit_code, 0);
  EXPECT_THAT(bad.out, Not(HasSubstr("已切换")));
  EXPECT_NE(bad.out, "");
  auto missing_key = Say("/models add x --base-url u --model m");
  EXPECT_EQ(missing_key.out, "需要 --api-key\n");

  // fake is no longer the active profile here, so removing it leaves ds active.
  auto rm = Say("/models remove fake");
  EXPECT_EQ(rm.out, "已删除模型 fake\n");
  file = nlohmann::json::parse(testing::ReadFileOrEmpty(path), nullptr, false);
  EXPECT_FALSE(file["models"]["profiles"].contains("fake"));
  EXPECT_EQ(file["models"]["active"], "ds");

  // The key was typed in the first command, yet no output may repeat it, neither the confirmation
  // nor the later listing and status.
  for (const auto* r : {&add, &sw, &list, &status, &bad, &rm}) {
    EXPECT_THAT(r->out, Not(HasSubstr(key)));
    EXPECT_THAT(r->err, Not(HasSubstr(key)));
  }
}

// /store and /menu against an order sandbox of each test's own.
class SlashOrder : public SlashOneShot {
 protected:
  // If the sandbox does not start, the fatal assertion leaves sandbox null and GoogleTest skips
  // the test body, so Env never dereferences null.
  void SetUp() override {
    SlashOneShot::SetUp();
    fakes::SandboxOptions opts;
    opts.token = kOrderToken;
    auto started = fakes::SandboxProcess::Start(opts);
    ASSERT_TRUE(started) << started.error().message();
    sandbox = std::move(*started);
  }
  std::map<std::string, std::string> Env(const std::string& token) { return OrderServiceEnv(*sandbox, token); }

  std::unique_ptr<fakes::SandboxProcess> sandbox;
};

TEST_F(SlashOrder, StoreAndMenuCallTheServiceAfterTheLoginCheck) {
  auto store = Say("/store 39.9 116.4", Env(kOrderToken));
  EXPECT_EQ(store.exit_code, 0) << store.err;
  EXPECT_THAT(store.out, HasSubstr("岚栖咖啡(国贸店)"));
  // This number is the store's id, which the /menu call below takes as its argument.
  EXPECT_THAT(store.out, HasSubstr("363457"));

  auto menu = Say("/menu 363457 拿铁", Env(kOrderToken));
  EXPECT_EQ(menu.exit_code, 0) << menu.err;
  EXPECT_THAT(menu.out, HasSubstr("拿铁"));
  // The word after the id filters the menu: other drinks must be absent.
  EXPECT_THAT(menu.out, Not(HasSubstr("冷萃咖啡")));

  for (const auto* r : {&store, &menu}) {
    EXPECT_THAT(r->out, Not(HasSubstr(kOrderToken)));
    EXPECT_THAT(r->err, Not(HasSubstr(kOrderToken)));
  }
}

// Unlike a usage error, a failed login check ends with exit code 1, an empty standard output and
// the message on standard error.
TEST_F(SlashOrder, StoreWithoutOrWithWrongTokenFails) {
  auto none = Say("/store 39.9 116.4", Env(""));
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_THAT(none.err, StartsWith("Error: 未登录，请先执行 zumira login\n"));

  // Differs from the sandbox's token, so the refusal can be told from the case of no token; the
  // message must not quote it.
  const std::string wrong = "wrong-order-token-0000";
  auto rejected = Say("/menu 363457", Env(wrong));
  EXPECT_EQ(rejected.exit_code, 1);
  EXPECT_EQ(rejected.out, "");
  EXPECT_THAT(rejected.err, StartsWith("Error: 岚栖 MCP Token 已过期或无效"));
  EXPECT_THAT(rejected.err, HasSubstr("请先执行 zumira login: "));
  EXPECT_THAT(rejected.err, Not(HasSubstr(wrong)));
}

// The same empty token that makes /store fail does not stop /logout.
TEST_F(SlashOrder, LogoutSkipsTheLoginCheck) {
  auto r = Say("/logout", Env(""));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "已退出登录\n");
}

}  // namespace
}  // namespace zumira::e2e
