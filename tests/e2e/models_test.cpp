// Model profiles from the shell: model, models list/status/set/add/remove/auth, end to end in a
// temporary HOME. API keys never appear in the output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"

namespace zumira::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Profiles a (inline key, active), b (key from B_KEY) and c (inline key).
const char* kThreeProfiles = R"({"models":{"active":"a","profiles":{
  "c":{"base_url":"https://c.example/v1","api_key":"sk-c-secret","model":"mc"},
  "a":{"base_url":"https://a.example/v1","api_key":"sk-a-secret","model":"ma"},
  "b":{"base_url":"https://b.example/v1","api_key_env":"B_KEY","model":"mb"}}}})";

// Runs the profile commands against a home of its own for each test, since GoogleTest builds a new
// fixture every time. A test usually writes kThreeProfiles, runs a command, then compares exact
// output and the raw text of config.json and .env. Refused commands are checked by taking a copy
// of the config first and comparing it afterwards. ExpectNoSecrets is called on results whose
// input involved keys.
class Models : public ::testing::Test {
 protected:
  Home home;
  // A missing file reads as empty text, so tests that care whether the file was created ask the
  // filesystem instead.
  std::string Config() const { return testing::ReadFileOrEmpty(home.ConfigPath()); }
  std::string DotEnv() const { return testing::ReadFileOrEmpty(home.dir.Sub(".zumira/.env")); }
  // Searches both streams for the literal keys used in this file. A test that brings in a new key
  // must add it to this list, or a leak of it goes unnoticed.
  void ExpectNoSecrets(const testing::RunResult& r) {
    for (const char* s : {"sk-a-secret", "sk-c-secret", "sk-new-secret", "sk-pasted", "sk-b-secret"}) {
      EXPECT_THAT(r.out + r.err, Not(HasSubstr(s)));
    }
  }
};

TEST_F(Models, ModelWithoutProfilesSaysSoOnly) {
  auto r = home.Run({"model"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "未配置 models.profiles，请在 config.json 添加模型。\n");
  // The listing stays empty where `model` prints a hint, so a caller reading names gets zero
  // lines.
  r = home.Run({"models", "list"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
}

TEST_F(Models, FirstAddBecomesActiveAndSecondKeepsIt) {
  std::string path = home.ConfigPath();
  // The name is padded with spaces on purpose; the output below shows it trimmed to \"first\".
  auto r = home.Run({"models", "add", " first ", "--base-url", "https://x.example/v1", "--model", "m1", "--api-key",
                     "sk-new-secret"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "已保存模型 first → " + path + "\n当前模型: first\n");
  ExpectNoSecrets(r);

  // A key variable that has a value in the environment: the .env file gets an empty entry.
  r = home.Run(
      {"models", "add", "second", "--base-url", "https://y.example/v1", "--model", "m2", "--api-key-env", "SECOND_KEY"},
      {{"SECOND_KEY", "sk-b-secret"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string env_path = home.dir.Sub(".zumira/.env");
  EXPECT_EQ(r.out,
            "已保存模型 second → " + path + "\n请在 " + env_path + " 填入 SECOND_KEY=你的密钥\n当前模型: first\n");
  // The value found in the environment is not copied to the file; the entry is only a place to
  // fill in.
  EXPECT_EQ(DotEnv(), "SECOND_KEY=\"\"\n");
  ExpectNoSecrets(r);

  // --set-active switches; an existing entry is left alone.
  testing::WriteFileOrDie(env_path, "SECOND_KEY=sk-b-secret\n");
  // No environment value is passed this time, so the key written to .env just above is what makes
  // the profile acceptable.
  r = home.Run({"models", "add", "second", "--base-url", "https://y.example/v1", "--model", "m2", "--api-key-env",
                "SECOND_KEY", "--set-active"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::EndsWith("当前模型: second\n"));
  EXPECT_EQ(DotEnv(), "SECOND_KEY=sk-b-secret\n");
  EXPECT_THAT(Config(), HasSubstr("\"active\": \"second\""));
}

TEST_F(Models, AddRefusesMissingOptionsBeforeTouchingTheFile) {
  // The last case gives --model an empty value, which must count the same as leaving the option
  // out.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"models", "add", "x", "--base-url", "https://x.example/v1", "--model", "m"}, "需要 --api-key 或 --api-key-env"},
      {{"models", "add", "x", "--model", "m", "--api-key", "k"}, "需要 --base-url 与 --model"},
      {{"models", "add", "x", "--base-url", "u", "--model", "", "--api-key", "k"}, "需要 --base-url 与 --model"},
  };
  for (const auto& c : cases) {
    auto r = home.Run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match only at the start, so a result of 0 means that stderr begins
    // with this text: the error first, then the usage.
    EXPECT_EQ(r.err.rfind("Error: " + c.err + "\nUsage:\n  zumira models add <name> [options]\n", 0), 0u) << r.err;
    // Not even an empty config file may be left behind, which comparing contents would miss.
    EXPECT_FALSE(std::filesystem::exists(home.ConfigPath())) << c.err;
  }

  // A key variable without a value anywhere: nothing written, no .env entry.
  home.WriteConfig(kThreeProfiles);
  // The copy is compared byte for byte below, so a rewrite that only changed the formatting would
  // fail too.
  std::string before = Config();
  auto r = home.Run({"models", "add", "d", "--base-url", "u", "--model", "m", "--api-key-env", "NOWHERE_KEY"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: 未配置 API Key：请在 ~/.zumira/.env 写入 NOWHERE_KEY=你的密钥\n"));
  EXPECT_EQ(Config(), before);
  EXPECT_FALSE(std::filesystem::exists(home.dir.Sub(".zumira/.env")));
}

TEST_F(Models, ListStatusAndCheck) {
  home.WriteConfig(kThreeProfiles);
  std::string path = home.ConfigPath();
  auto r = home.Run({"model"});
  EXPECT_EQ(r.out, "当前: a\n\n* a\n  b\n  c\n\n切换: zumira model <名称>\n");
  r = home.Run({"models", "list"});
  // The config lists c, a, b; the output is sorted by name, with the star on the active profile.
  EXPECT_EQ(r.out, "* a\n  b\n  c\n");

  r = home.Run({"models", "status"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // b reads as missing because B_KEY is set neither in the environment nor in .env. That alone is
  // no error: the command still exits with 0.
  EXPECT_EQ(r.out, "config: " + path +
                       "\nactive: a\n  base_url: https://a.example/v1\n  model: ma\nprofiles: 3\n"
                       "  a: api_key\n  b: env:B_KEY (missing)\n  c: api_key\n");
  ExpectNoSecrets(r);

  // The check concerns the active profile: a has an inline key, so it passes although b has none.
  r = home.Run({"models", "status", "--check"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::EndsWith("  c: api_key\ncheck: ok\n"));

  // The active profile reads a variable that has no value: the check fails with status 1.
  home.WriteConfig(R"({"models":{"active":"b","profiles":{"b":{"base_url":"u","api_key_env":"B_KEY","model":"m"}}}})");
  r = home.Run({"models", "status", "--check"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, Not(HasSubstr("check: ok")));
  EXPECT_THAT(r.out, HasSubstr("  b: env:B_KEY (missing)\n"));
  EXPECT_THAT(r.err, HasSubstr("Error: "));
}

TEST_F(Models, SwitchingWritesOnlyUsableProfiles) {
  home.WriteConfig(kThreeProfiles);
  std::string path = home.ConfigPath();
  // The padded name must still find profile c.
  auto r = home.Run({"model", " c "});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "已切换模型: c（已写入 " + path + "）\n");
  EXPECT_THAT(Config(), HasSubstr("\"active\": \"c\""));

  // `models set` changes the same active field as `model`, but its message differs.
  r = home.Run({"models", "set", "a"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "当前模型: a（已写入 " + path + "）\n");

  // Taken after both switches, so a is active here and must stay so through every refused case.
  std::string before = Config();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"model", "nosuch"}, "Error: 未找到模型 \"nosuch\"，可用: a, b, c\n"},
      {{"models", "set", "nosuch"}, "Error: 未找到模型 \"nosuch\"，可用: a, b, c\n"},
      // b exists but its key variable has no value
      {{"models", "set", "b"}, "Error: 未配置 API Key：请在 ~/.zumira/.env 写入 B_KEY=你的密钥\n"},
      {{"model", "a", "b"}, "Error: accepts at most 1 arg(s), received 2\n"},
  };
  // The cases share one home, and comparing after each run shows which of them changed the file.
  for (const auto& c : cases) {
    r = home.Run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(Config(), before) << c.err;
  }

  // With the key in .env, b is usable.
  testing::WriteFileOrDie(home.dir.Sub(".zumira/.env"), "B_KEY=sk-b-secret\n");
  // The same command was refused in the loop above; only the .env entry is new.
  r = home.Run({"models", "set", "b"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ExpectNoSecrets(r);
}

TEST_F(Models, RemovingTheActiveProfileMovesTheMark) {
  home.WriteConfig(kThreeProfiles);
  auto r = home.Run({"models", "remove", "a"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "已删除模型 a → " + home.ConfigPath() + "\n");
  r = home.Run({"models", "list"});
  // The mark moves to b, first by name, although c comes first in the config as written.
  EXPECT_EQ(r.out, "* b\n  c\n");
  // The inline key must leave the file together with its profile.
  EXPECT_THAT(Config(), Not(HasSubstr("sk-a-secret")));

  std::string before = Config();
  r = home.Run({"models", "remove", "zz"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("zz"));
  EXPECT_EQ(Config(), before);
}

TEST_F(Models, AuthEnvNeedsAValueAndAddsThePlaceholder) {
  home.WriteConfig(kThreeProfiles);
  std::string before = Config();
  // c has a working inline key, yet the change is refused: C_KEY has no value, and switching would
  // leave the profile without a usable key.
  auto r = home.Run({"models", "auth", "env", "c", "C_KEY"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("Error: 未配置 API Key：请在 ~/.zumira/.env 写入 C_KEY=你的密钥\n", 0), 0u) << r.err;
  EXPECT_EQ(Config(), before);
  EXPECT_FALSE(std::filesystem::exists(home.dir.Sub(".zumira/.env")));

  // Both the profile name and the variable name are padded, and both are stored trimmed.
  r = home.Run({"models", "auth", "env", " c ", " C_KEY "}, {{"C_KEY", "sk-new-secret"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string env_path = home.dir.Sub(".zumira/.env");
  EXPECT_EQ(r.out,
            "模型 c 使用环境变量 C_KEY（" + home.ConfigPath() + "）\n请在 " + env_path + " 填入 C_KEY=你的密钥\n");
  EXPECT_EQ(DotEnv(), "C_KEY=\"\"\n");
  // Once the profile points to the variable, the old inline key must not stay behind in the
  // config.
  EXPECT_THAT(Config(), Not(HasSubstr("sk-c-secret")));
  EXPECT_THAT(Config(), HasSubstr("\"api_key_env\": \"C_KEY\""));
  ExpectNoSecrets(r);
}

TEST_F(Models, PasteKeyGoesToDotEnvOrToTheProfile) {
  home.WriteConfig(kThreeProfiles);
  std::string before = Config();
  std::string env_path = home.dir.Sub(".zumira/.env");

  // b reads B_KEY: the key from ZUMIRA_PASTE_KEY lands in .env, config.json stays as it was.
  auto r = home.Run({"models", "auth", "paste-key", "b"}, {{"ZUMIRA_PASTE_KEY", "  sk-pasted  "}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "模型 b 已写入 B_KEY（" + env_path + "）\n");
  // The pasted value had two spaces on each side; they are gone in the file.
  EXPECT_EQ(DotEnv(), "B_KEY=sk-pasted\n");
  EXPECT_EQ(Config(), before);
  // Owner read and write only, as the file now holds a key.
  EXPECT_EQ(testing::FileMode(env_path), 0600);
  ExpectNoSecrets(r);

  // c has an inline key: --key wins over the second argument and the variable.
  r = home.Run({"models", "auth", "paste-key", "c", "sk-b-secret", "--key", "sk-new-secret"},
               {{"ZUMIRA_PASTE_KEY", "sk-a-secret"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "模型 c 已写入 api_key（" + home.ConfigPath() + "）\n");
  EXPECT_THAT(Config(), HasSubstr("\"api_key\": \"sk-new-secret\""));
  ExpectNoSecrets(r);

  // Without --key the second argument is used, again trimmed.
  r = home.Run({"models", "auth", "paste-key", "c", " sk-b-secret "});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(Config(), HasSubstr("\"api_key\": \"sk-b-secret\""));

  before = Config();
  // An argument of spaces alone counts as no key, so the stored one is not overwritten with an
  // empty value.
  r = home.Run({"models", "auth", "paste-key", "c", "  "});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("Error: 请通过 --key、第二参数或 ZUMIRA_PASTE_KEY 提供 Key\n", 0), 0u) << r.err;
  r = home.Run({"models", "auth", "paste-key", "nosuch", "--key", "sk-pasted"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("nosuch"));
  ExpectNoSecrets(r);
  // Covers both refusals above, the blank key and the unknown profile.
  EXPECT_EQ(Config(), before);
}

TEST_F(Models, GroupsAlonePrintTheirHelp) {
  auto r = home.Run({"models"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("Available Commands:\n  add         添加或更新模型配置\n  auth        模型鉴权配置\n"));
  r = home.Run({"models", "auth"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("  env         将模型鉴权改为读取环境变量\n  paste-key   写入 API Key"));
  // Printing help must not create a config as a side effect.
  EXPECT_FALSE(std::filesystem::exists(home.ConfigPath()));
}

}  // namespace
}  // namespace zumira::e2e
