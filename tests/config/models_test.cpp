/*
 * Checks the rules for model profiles on Config values in memory, without reading or writing a
 * config file. A legacy single-model section is turned into a named profile, and lookup,
 * selection, editing and removal then work on the profile map and the active name. Error texts are
 * compared word for word, because users see them and they name the exact setting to fill in. Cases
 * that depend on environment variables use the ConfigTest fixture and set or unset those variables
 * before checking.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/internal.h"
#include "config_fixture.h"

namespace zumira::config {
namespace {

using ::testing::ElementsAre;

// Folds success and failure into one string, so a table row can hold "<ok>" or the expected
// message in the same field.
std::string ErrorText(const base::Status& st) { return st ? "<ok>" : st.error().message(); }

// The order is base URL, inline key, key variable, model, headers. With an inline key the profile
// passes validation whatever the environment holds.
ModelCfg Complete(const std::string& model) { return {"https://api.example/v1", "sk-test", "", model, {}}; }

TEST(Profiles, NormalizeTurnsLegacySectionIntoProfile) {
  Config cfg;
  // The id " m1 " is trimmed to make the profile name and the active name, while the field values
  // are copied with their blanks.
  cfg.Model = {" https://m ", "", "", " m1 ", {}};
  normalizeModels(cfg);
  EXPECT_EQ(cfg.Models.Active, "m1");
  ASSERT_TRUE(cfg.Models.Profiles.contains("m1"));
  EXPECT_EQ(cfg.Models.Profiles["m1"].BaseURL, " https://m ") << "copied as it stands";

  Config headers_only;
  headers_only.Model.ExtraHdrs = {{"X", "1"}};
  headers_only.Model.Model = "   ";
  normalizeModels(headers_only);
  EXPECT_TRUE(headers_only.Models.Profiles.empty()) << "headers alone do not make a profile";

  Config keeps_existing;
  // The legacy id matches an existing profile, which wins: its model stays "other". The active
  // name "z" stays too, although no profile has it.
  keeps_existing.Models.Profiles["m1"] = Complete("other");
  keeps_existing.Models.Active = "z";
  keeps_existing.Model = {"u", "k", "", "m1", {}};
  normalizeModels(keeps_existing);
  EXPECT_EQ(keeps_existing.Models.Profiles["m1"].Model, "other");
  EXPECT_EQ(keeps_existing.Models.Active, "z");
}

TEST(Profiles, ProfileLookupErrors) {
  Config empty;
  EXPECT_EQ(empty.Profile("").error().message(), "未配置 models.profiles，请在 config.json 添加至少一个模型");
  Config cfg;
  // "b" goes in before "a", yet the message must list "a, b", so names are sorted and do not
  // follow insertion order.
  cfg.Models.Profiles["b"] = Complete("mb");
  cfg.Models.Profiles["a"] = Complete("ma");
  EXPECT_EQ(cfg.Profile("zz").error().message(), "未找到模型 \"zz\"，可用: a, b");
  auto p = cfg.Profile("  ");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Model, "ma") << "blank name: the active profile (smallest name)";
  EXPECT_TRUE(cfg.SetActiveModel(" b "));
  EXPECT_EQ(cfg.Models.Active, "b");
  // A refused name must leave the earlier choice in place, so the failed call is followed by a
  // check that "b" is still active.
  EXPECT_FALSE(cfg.SetActiveModel("c"));
  EXPECT_EQ(cfg.Models.Active, "b");
}

TEST(Profiles, ForProfileCopyIsIndependent) {
  Config cfg;
  // The profile name differs from the model id, which makes it visible when a copy is normalised
  // and gains a second profile named after the id.
  cfg.Models.Profiles["alias"] = Complete("real-model-id");
  cfg.Models.Active = "alias";
  auto copy = cfg.ForProfile("alias");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Model.Model, "real-model-id");
  EXPECT_TRUE(ValidateModel(&*copy));
  EXPECT_TRUE(copy->Models.Profiles.contains("real-model-id")) << "normalising the copy adds a profile there";
  EXPECT_THAT(cfg.ModelNames(), ElementsAre("alias")) << "but not in the original";
  // Writing through the copy and looking at the original shows that the nested header maps are not
  // shared.
  copy->Models.Profiles["alias"].ExtraHdrs["X"] = "1";
  EXPECT_TRUE(cfg.Models.Profiles["alias"].ExtraHdrs.empty());
  EXPECT_TRUE(ValidateProfile(cfg, "alias"));
  EXPECT_THAT(cfg.ModelNames(), ElementsAre("alias"));
}

TEST(Profiles, RemoveProfileChoosesNextActive) {
  Config cfg;
  // Each removal tests one rule: dropping active "a" moves to "b", the smallest name left;
  // dropping inactive "c" changes nothing; dropping the last one leaves the active name empty.
  for (const char* n : {"a", "b", "c"}) cfg.Models.Profiles[n] = Complete(n);
  cfg.Models.Active = "a";
  ASSERT_TRUE(RemoveProfile(cfg, " a "));
  EXPECT_EQ(cfg.Models.Active, "b");
  ASSERT_TRUE(RemoveProfile(cfg, "c"));
  EXPECT_EQ(cfg.Models.Active, "b") << "removing another profile keeps the active one";
  ASSERT_TRUE(RemoveProfile(cfg, "b"));
  EXPECT_EQ(cfg.Models.Active, "");
  EXPECT_EQ(ErrorText(RemoveProfile(cfg, "b")), "未找到模型 \"b\"");
}

TEST_F(ConfigTest, ValidationMessages) {
  UnsetEnv("ZUMIRA_TEST_UNSET_KEY");
  // The blanks are deliberate, since the resolved key is expected as "sk-env" at the end of this
  // case.
  SetEnv("ZUMIRA_TEST_SET_KEY", "  sk-env  ");
  struct Case {
    const char* name;
    ModelCfg profile;
    std::string want;
  } cases[] = {
      {"all missing",
       {"", "", "", "", {}},
       "模型未配置完整: models.profiles.x.base_url, models.profiles.x.model, models.profiles.x.api_key 或 api_key_env"},
      {"key variable unset",
       {"", "", "ZUMIRA_TEST_UNSET_KEY", "", {}},
       "未配置 API Key：请在 ~/.zumira/.env 写入 ZUMIRA_TEST_UNSET_KEY=你的密钥"},
      {"model missing", {"u", "k", "", " ", {}}, "模型未配置完整: models.profiles.x.model"},
      {"key from variable", {"u", "", "ZUMIRA_TEST_SET_KEY", "m", {}}, "<ok>"},
      {"inline key", {"u", "k", "", "m", {}}, "<ok>"},
  };
  for (const auto& c : cases) {
    Config cfg;
    cfg.Models.Profiles["x"] = c.profile;
    cfg.Models.Active = "x";
    EXPECT_EQ(ErrorText(ValidateModel(&cfg)), c.want) << c.name;
  }

  // An empty profile name makes the message point at the legacy section, with "model." as prefix
  // in place of "models.profiles.x.".
  Config legacy;
  EXPECT_EQ(ErrorText(validateModelCfg(&legacy, "")),
            "模型未配置完整: model.base_url, model.model, model.api_key 或 api_key_env");
  EXPECT_EQ(ErrorText(validateModelCfg(nullptr, "")), "配置为空");
  EXPECT_EQ(ErrorText(ValidateModel(nullptr)), "配置为空");
  Config empty;
  EXPECT_EQ(ErrorText(ValidateModel(&empty)),
            "未配置 models.profiles，请在 config.json 的 models.profiles 下添加至少一个模型");

  Config copy;
  copy.Models.Profiles["x"] = {"u", "", "ZUMIRA_TEST_SET_KEY", "m", {}};
  auto fp = copy.ForProfile("x");
  ASSERT_TRUE(fp);
  EXPECT_EQ(ResolveModelAPIKey(*fp), "sk-env");
}

TEST(Profiles, ValidateModelHintWording) {
  // A null config is accepted here, unlike in ValidateModel, which reports it as an error.
  EXPECT_TRUE(ValidateModelHint(nullptr));
  Config empty;
  EXPECT_EQ(ErrorText(ValidateModelHint(&empty)),
            "未配置 LLM 模型：会话内 /models add … 添加，或 zumira models add；/model 查看与切换");
  Config incomplete;
  // Active is left blank, so the "x" in the message comes from falling back to the smallest
  // profile name. The validation text is appended to the hint unchanged.
  incomplete.Models.Profiles["x"] = {"u", "k", "", "", {}};
  EXPECT_EQ(ErrorText(ValidateModelHint(&incomplete)),
            "当前模型 \"x\" 未就绪：模型未配置完整: models.profiles.x.model");
  Config ok;
  ok.Models.Profiles["x"] = Complete("m");
  EXPECT_TRUE(ValidateModelHint(&ok));
}

TEST_F(ConfigTest, ProfileEditsAndLabels) {
  Config cfg;
  EXPECT_EQ(ErrorText(UpsertProfile(cfg, " ", false, {"", "", "", "", {}})), "模型名称不能为空");

  // The edit is stored although the status is an error, so a caller must not take a failed status
  // to mean that the config is unchanged.
  auto st = UpsertProfile(cfg, " p ", false, {" https://a ", "", "", "", {{" X-Raw ", " v "}}});
  EXPECT_EQ(ErrorText(st), "模型未配置完整: models.profiles.p.model, models.profiles.p.api_key 或 api_key_env");
  ASSERT_TRUE(cfg.Models.Profiles.contains("p")) << "kept even when incomplete";
  EXPECT_EQ(cfg.Models.Active, "p") << "blank active takes the new profile";
  EXPECT_EQ(cfg.Models.Profiles["p"].BaseURL, "https://a");
  EXPECT_EQ(cfg.Models.Profiles["p"].ExtraHdrs.at(" X-Raw "), " v ") << "headers are stored untrimmed";
  EXPECT_EQ(ProfileAuthLabel(cfg, "p"), "missing");

  // Here the profile becomes complete: the URL is kept from the first call, the key and model are
  // new, and header "Y" joins " X-Raw ", which gives two.
  ASSERT_TRUE(UpsertProfile(cfg, "p", false, {" ", "sk-1", "", "m", {{"Y", "2"}}}));
  const ModelCfg& p = cfg.Models.Profiles["p"];
  EXPECT_EQ(p.BaseURL, "https://a") << "a blank argument keeps the stored value";
  EXPECT_EQ(p.ExtraHdrs.size(), 2u) << "no header is removed";
  EXPECT_EQ(ProfileAuthLabel(cfg, "p"), "api_key");

  ASSERT_TRUE(UpsertProfile(cfg, "q", false, {"u", "k", "", "m", {}}));
  EXPECT_EQ(cfg.Models.Active, "p");
  // With all values blank, the call changes nothing but the active name, and it succeeds because
  // the stored "q" is already complete.
  ASSERT_TRUE(UpsertProfile(cfg, "q", true, {"", "", "", "", {}}));
  EXPECT_EQ(cfg.Models.Active, "q");

  UnsetEnv("ZUMIRA_TEST_LABEL_KEY");
  EXPECT_EQ(ErrorText(SetProfileAuthEnv(cfg, "q", " ")), "环境变量名不能为空");
  EXPECT_EQ(ErrorText(SetProfileAuthEnv(cfg, "zz", "V")), "未找到模型 \"zz\"");
  // The trimmed variable name is stored and the inline key cleared even though the call returns an
  // error for the unset variable.
  EXPECT_EQ(ErrorText(SetProfileAuthEnv(cfg, "q", " ZUMIRA_TEST_LABEL_KEY ")),
            "未配置 API Key：请在 ~/.zumira/.env 写入 ZUMIRA_TEST_LABEL_KEY=你的密钥");
  EXPECT_EQ(cfg.Models.Profiles["q"].APIKey, "") << "the inline key is cleared";
  EXPECT_EQ(ProfileAuthLabel(cfg, "q"), "env:ZUMIRA_TEST_LABEL_KEY (missing)");
  // The label follows the environment at the time of the call: setting the variable removes
  // "(missing)" without another edit of the profile.
  SetEnv("ZUMIRA_TEST_LABEL_KEY", "sk-2");
  EXPECT_EQ(ProfileAuthLabel(cfg, "q"), "env:ZUMIRA_TEST_LABEL_KEY");
  EXPECT_EQ(ProfileAuthLabel(cfg, "nope"), "invalid");

  EXPECT_EQ(ErrorText(SetProfileAPIKey(cfg, "q", "  ")), "API Key 不能为空");
  EXPECT_EQ(ErrorText(SetProfileAPIKey(cfg, "zz", "k")), "未找到模型 \"zz\"");
  // Setting an inline key clears the variable name, just as setting the variable cleared the key,
  // so a profile edited this way has one key source.
  ASSERT_TRUE(SetProfileAPIKey(cfg, "q", " sk-3 "));
  EXPECT_EQ(cfg.Models.Profiles["q"].APIKey, "sk-3");
  EXPECT_EQ(cfg.Models.Profiles["q"].APIKeyEnv, "");
}

}  // namespace
}  // namespace zumira::config
