// Validation of model profiles and resolution of the model API key.
#include "base/environ.h"
#include "base/format.h"
#include "base/strings.h"
#include "config/config.h"
#include "config/internal.h"

namespace zumira::config {

// A key written in the config wins over the named environment variable. Both the variable's name
// and its value are trimmed, so a blank APIKey with APIKeyEnv " MY_KEY " looks up MY_KEY. An empty
// return is how callers learn that there is no key.
std::string ResolveModelAPIKey(const Config& cfg) {
  if (!base::IsBlank(cfg.Model.APIKey)) return base::Trim(cfg.Model.APIKey);
  if (!base::IsBlank(cfg.Model.APIKeyEnv)) return base::Trim(base::Getenv(base::Trim(cfg.Model.APIKeyEnv)));
  return "";
}

base::Status validateModelCfg(const Config* cfg, const std::string& profile_name) {
  if (!cfg) return base::Fail("配置为空");
  // The prefix makes messages name the exact setting: profile "fast" gives
  // models.profiles.fast.base_url, an empty name gives model.base_url.
  std::string prefix = profile_name.empty() ? "model" : "models.profiles." + profile_name;
  const ModelCfg& m = cfg->Model;
  std::vector<std::string> missing;
  if (base::IsBlank(m.BaseURL)) missing.push_back(prefix + ".base_url");
  if (base::IsBlank(m.Model)) missing.push_back(prefix + ".model");
  if (ResolveModelAPIKey(*cfg).empty()) {
    // With a variable named but no key found, the message tells the user which variable to fill,
    // and it is returned ahead of the list in missing.
    if (!base::IsBlank(m.APIKeyEnv)) {
      return base::Fail(
          base::MakeError("未配置 API Key：请在 ~/.zumira/.env 写入 %s=你的密钥", base::Trim(m.APIKeyEnv)));
    }
    missing.push_back(prefix + ".api_key 或 api_key_env");
  }
  if (!missing.empty()) return base::Fail(base::MakeError("模型未配置完整: %s", base::JoinStrings(missing, ", ")));
  return base::Ok();
}

base::Status ValidateProfile(Config& cfg, const std::string& name) {
  auto copy = cfg.ForProfile(name);
  if (!copy) return base::Fail(copy.error());
  return validateModelCfg(&*copy, name);
}

base::Status ValidateModel(Config* cfg) {
  if (!cfg) return base::Fail("配置为空");
  // This takes the caller's own object, not a copy, and has to run before Profiles and Active are
  // read below.
  normalizeModels(*cfg);
  if (cfg->Models.Profiles.empty()) {
    return base::Fail("未配置 models.profiles，请在 config.json 的 models.profiles 下添加至少一个模型");
  }
  if (!base::IsBlank(cfg->Models.Active)) return ValidateProfile(*cfg, base::Trim(cfg->Models.Active));
  return base::Fail("未设置 models.active，且无法推断当前模型");
}

// Unlike ValidateModel, a null config counts as success here, and the failure texts tell the user
// which command or setting helps.
base::Status ValidateModelHint(Config* cfg) {
  if (!cfg) return base::Ok();
  normalizeModels(*cfg);
  if (cfg->Models.Profiles.empty()) {
    return base::Fail("未配置 LLM 模型：会话内 /models add … 添加，或 zumira models add；/model 查看与切换");
  }
  std::string active = base::Trim(cfg->Models.Active);
  if (active.empty())
    return base::Fail("未选择当前模型：请在 config.json 设置 models.active，或会话内执行 /model <名称>");
  if (auto st = ValidateProfile(*cfg, active); !st) {
    return base::Fail(base::MakeError("当前模型 %q 未就绪：%s", active, st.error().message()));
  }
  return base::Ok();
}

}  // namespace zumira::config
