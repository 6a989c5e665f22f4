/*
 * Checks how a preset list is parsed, what the built-in list contains, and how a chosen preset is
 * saved as a model profile. Parsing and lookup work on values in memory, while the saving cases
 * run on a fixture and read back the two files a save touches: the JSON config and the .env in the
 * same directory. The rule behind the saving cases is that the key itself goes to .env and the
 * profile keeps just the name of its variable.
 */
#include "config/model_presets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "config/config.h"
#include "config/dotenv.h"
#include "config_fixture.h"

namespace zumira::config {
namespace {

using ::testing::HasSubstr;

TEST(ModelPresets, ParsedFileAndTheEmbeddedList) {
  // A presets entry carries a whole base URL and a model, whereas a local entry has a port and
  // model list paths. Having both in one document shows that each array fills its own vector.
  auto parsed = ParseModelPresets(R"({"presets":[{"id":"a","name":"A","base_url":"https://a.example/v1",
      "model":"m","api_key_env":"A_KEY"}],"local":[{"id":"l","port":1234,"model_lists":["/v1/models"],
      "api_key_env":"L_KEY"}]})");
  ASSERT_TRUE(parsed) << parsed.error().message();
  ASSERT_EQ(parsed->presets.size(), 1u);
  EXPECT_EQ(parsed->presets[0].api_key_env, "A_KEY");
  ASSERT_EQ(parsed->local.size(), 1u);
  EXPECT_EQ(parsed->local[0].port, 1234);

  // The embedded file: every endpoint with its default model and its own key variable.
  const ModelPresets& builtin = BuiltinModelPresets();
  std::map<std::string, std::string> urls;
  std::set<std::string> envs;
  for (const auto& p : builtin.presets) {
    urls[p.id] = p.base_url;
    EXPECT_FALSE(p.model.empty()) << p.id;
    // insert().second is false for a name already in the set, so two presets that share a key
    // variable fail here. With a shared name both would read the same key.
    EXPECT_TRUE(envs.insert(p.api_key_env).second) << p.api_key_env;
  }
  // The whole map is compared, so an endpoint that is added, removed or changed in the built-in
  // list must be changed here too.
  EXPECT_EQ(urls, (std::map<std::string, std::string>{{"deepseek", "https://api.deepseek.com/v1"},
                                                      {"moonshot", "https://api.moonshot.cn/v1"},
                                                      {"qwen", "https://dashscope.aliyuncs.com/compatible-mode/v1"},
                                                      {"zhipu", "https://open.bigmodel.cn/api/paas/v4"}}));
  // Lookup returns a pointer, and an unknown id gives null, so a caller has to test it before use.
  ASSERT_NE(FindModelPreset(builtin, "deepseek"), nullptr);
  EXPECT_EQ(FindModelPreset(builtin, "nope"), nullptr);
}

TEST(ModelPresets, BrokenFilesAreRefused) {
  // Wrong containers, an empty id, a variable name with a blank in it and a numeric base_url are
  // all refused. Port 70000 is above 65535, the highest TCP port, and the quoted "11434" is not
  // converted to a number.
  const char* cases[] = {
      "[]",
      R"({"presets":{}})",
      R"({"presets":[{"id":"","base_url":"https://x","api_key_env":"K"}]})",
      R"({"presets":[{"id":"a","base_url":"https://x","api_key_env":"BAD NAME"}]})",
      R"({"presets":[{"id":"a","base_url":7,"api_key_env":"K"}]})",
      R"({"local":[{"id":"l","port":70000,"api_key_env":"K"}]})",
      R"({"local":[{"id":"l","port":"11434","api_key_env":"K"}]})",
  };
  for (const char* text : cases) EXPECT_FALSE(ParseModelPresets(text)) << text;
}

// Adds nothing to ConfigTest; it gives these cases their own suite name on the same set-up.
class PresetSave : public ConfigTest {};

TEST_F(PresetSave, KeyGoesToDotEnvAndTheFirstProfileBecomesActive) {
  UnsetEnv("TEST_PRESET_KEY");
  UnsetEnv("OTHER_PRESET_KEY");
  // The key has blanks around it on purpose: " sk-preset-1 " must be read back from .env as
  // "sk-preset-1".
  PresetChoice first{"deepseek", "https://api.example/v1", "deepseek-chat", "TEST_PRESET_KEY", " sk-preset-1 "};
  auto saved = SavePresetProfile("", first);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_TRUE(saved->active);
  EXPECT_EQ(saved->env_path, ConfigDir() + "/.env");
  EXPECT_EQ(testing::FileMode(saved->env_path), 0600);
  EXPECT_EQ(ReadDotEnvKey(saved->env_path, "TEST_PRESET_KEY").value, "sk-preset-1");
  std::string text = testing::ReadFileOrEmpty(ConfigPath());
  EXPECT_THAT(text, ::testing::Not(HasSubstr("sk-preset-1")));

  auto cfg = Load("");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->Models.Active, "deepseek");
  auto profile = cfg->Profile("deepseek");
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->APIKeyEnv, "TEST_PRESET_KEY");
  EXPECT_EQ(profile->Model, "deepseek-chat");
  EXPECT_TRUE(profile->APIKey.empty());
  // The profile has no inline key and the variable was unset at the start, so validation can pass
  // just because the saved value is found through TEST_PRESET_KEY.
  EXPECT_TRUE(ValidateModel(&*cfg)) << "the saved profile is usable";

  // A second one is added beside it and leaves the active profile alone.
  auto second = SavePresetProfile("", {"other", "https://o.example/v1", "m2", "OTHER_PRESET_KEY", "sk-2"});
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->active);
  cfg = Load("");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->Models.Active, "deepseek");
  EXPECT_EQ(cfg->ModelNames().size(), 2u);
}

TEST_F(PresetSave, ChoosingAgainReplacesAKeyKeptInTheProfile) {
  UnsetEnv("TEST_PRESET_KEY");
  // The old profile has the same name but an inline key and no key variable. If that key survived
  // the save, the profile would have two competing sources.
  WriteConfig(R"({"models":{"active":"deepseek","profiles":{"deepseek":{"base_url":"https://old.example/v1",
      "api_key":"sk-old-inline","model":"old"}}}})");
  auto saved = SavePresetProfile("", {"deepseek", "https://api.example/v1", "m", "TEST_PRESET_KEY", "sk-new"});
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_TRUE(saved->active);
  auto cfg = Load("");
  ASSERT_TRUE(cfg);
  auto selected = cfg->ForProfile("deepseek");
  ASSERT_TRUE(selected);
  EXPECT_EQ(ResolveModelAPIKey(*selected), "sk-new");
  EXPECT_THAT(testing::ReadFileOrEmpty(ConfigPath()), ::testing::Not(HasSubstr("sk-old-inline")));
}

TEST_F(PresetSave, NothingIsWrittenForAnIncompleteChoice) {
  // The fields are name, base URL, model, key variable and key. A model or key made of blanks
  // counts as empty, and "K=ENV" cannot be a variable name because the first = ends the name in a
  // .env line.
  const PresetChoice bad[] = {
      {"", "https://a/v1", "m", "K_ENV", "k"},   {"a", "", "m", "K_ENV", "k"},
      {"a", "https://a/v1", " ", "K_ENV", "k"},  {"a", "https://a/v1", "m", "K=ENV", "k"},
      {"a", "https://a/v1", "m", "K_ENV", "  "},
  };
  for (const auto& c : bad) EXPECT_FALSE(SavePresetProfile("", c)) << c.name << "/" << c.api_key_env;
  // Neither file may have content, so a save has to check the complete choice before its first
  // write.
  EXPECT_TRUE(testing::ReadFileOrEmpty(ConfigPath()).empty());
  EXPECT_TRUE(testing::ReadFileOrEmpty(ConfigDir() + "/.env").empty());
}

}  // namespace
}  // namespace zumira::config
