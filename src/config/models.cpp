// Model profiles: normalisation, lookup, per-request copies and the profile edit operations.
#include "base/environ.h"
#include "base/format.h"
#include "base/strings.h"
#include "config/config.h"
#include "config/dotenv.h"
#include "config/internal.h"

namespace zumira::config {
namespace {

// The map is sorted, so this is the first name in byte order, not the profile added first.
std::string FirstName(const std::map<std::string, ModelCfg>& profiles) {
  return profiles.empty() ? std::string() : profiles.begin()->first;
}

std::string JoinedNames(const std::map<std::string, ModelCfg>& profiles) {
  std::vector<std::string> names;
  names.reserve(profiles.size());
  for (const auto& [name, _] : profiles) names.push_back(name);
  return base::JoinStrings(names, ", ");
}

// Non-blank arguments replace the stored fields; header pairs are added as given.
void mergeModelCfg(ModelCfg& dst, const ModelCfg& src) {
  // A blank source field means "keep what is stored", so a merge cannot clear a field;
  // SetProfileAuthEnv and SetProfileAPIKey clear theirs directly.
  auto set = [](std::string& field, const std::string& v) {
    if (!base::IsBlank(v)) field = base::Trim(v);
  };
  set(dst.BaseURL, src.BaseURL);
  set(dst.Model, src.Model);
  set(dst.APIKey, src.APIKey);
  set(dst.APIKeyEnv, src.APIKeyEnv);
  for (const auto& [k, v] : src.ExtraHdrs) dst.ExtraHdrs[k] = v;
}

base::Error NotFound(const std::string& name) { return base::MakeError("未找到模型 %q", name); }

}  // namespace

// Extra headers alone do not make the old section count as populated.
bool legacyModelPopulated(const ModelCfg& m) {
  return !base::IsBlank(m.BaseURL) || !base::IsBlank(m.Model) || !base::IsBlank(m.APIKey) ||
         !base::IsBlank(m.APIKeyEnv);
}

// Moves the old single-model section into the profile table under its model ID: with Model "m1"
// and no profiles, the result is a profile "m1" that is also active. An existing profile of that
// name is kept, and Active is filled only when blank, so repeated calls change nothing more.
void normalizeModels(Config& cfg) {
  auto& models = cfg.Models;
  if (legacyModelPopulated(cfg.Model)) {
    std::string name = base::Trim(cfg.Model.Model);
    if (!name.empty()) {
      if (!models.Profiles.contains(name)) models.Profiles[name] = cfg.Model;
      if (base::IsBlank(models.Active)) models.Active = name;
    }
  }
  // Only a blank Active is filled in; one that names a missing profile stays, and Profile reports
  // it.
  if (base::IsBlank(models.Active) && !models.Profiles.empty()) models.Active = FirstName(models.Profiles);
}

// Not const, because listing the names normalises the configuration first.
std::vector<std::string> Config::ModelNames() {
  normalizeModels(*this);
  std::vector<std::string> names;
  names.reserve(Models.Profiles.size());
  for (const auto& [name, _] : Models.Profiles) names.push_back(name);
  return names;
}

// A blank name means the active profile. The result is a copy, so changing it does not touch the
// table.
base::Result<ModelCfg> Config::Profile(const std::string& name) {
  normalizeModels(*this);
  std::string n = base::Trim(name);
  if (n.empty()) n = base::Trim(Models.Active);
  if (n.empty()) return base::Fail("未配置 models.profiles，请在 config.json 添加至少一个模型");
  auto it = Models.Profiles.find(n);
  if (it == Models.Profiles.end()) {
    return base::Fail(base::MakeError("未找到模型 %q，可用: %s", n, JoinedNames(Models.Profiles)));
  }
  return it->second;
}

// Profile runs before the copy is made, so the copy includes its normalisation. The copy's Model
// section is then filled, which makes it look like the legacy form: normalizeModels on the copy
// may add a profile named after the model ID.
base::Result<Config> Config::ForProfile(const std::string& name) {
  auto p = Profile(name);
  if (!p) return base::Fail(p.error());
  Config copy = *this;  // value copy: its profile table is its own
  copy.Model = std::move(*p);
  return copy;
}

base::Status Config::SetActiveModel(const std::string& name) {
  std::string n = base::Trim(name);
  // An unknown name fails here, before Active is assigned.
  if (auto p = Profile(n); !p) return base::Fail(p.error());
  Models.Active = n;
  return base::Ok();
}

// Validation comes last, after cfg has been changed, so on failure the caller must discard cfg.
// UpdateAndSave does so by not saving when its callback fails.
base::Status UpsertProfile(Config& cfg, const std::string& name, bool make_active, const ModelCfg& profile) {
  std::string n = base::Trim(name);
  if (n.empty()) return base::Fail("模型名称不能为空");
  if (!base::IsBlank(profile.APIKeyEnv)) {
    if (auto st = CheckEnvKey(base::Trim(profile.APIKeyEnv)); !st) return st;
  }
  normalizeModels(cfg);
  ModelCfg p;
  // Starts from the stored profile, so an update that gives only a model keeps the stored base
  // URL, key and headers.
  if (auto it = cfg.Models.Profiles.find(n); it != cfg.Models.Profiles.end()) p = it->second;
  mergeModelCfg(p, profile);
  cfg.Models.Profiles[n] = std::move(p);
  if (make_active || base::IsBlank(cfg.Models.Active)) cfg.Models.Active = n;
  return ValidateProfile(cfg, n);
}

// A profile is left with one source for its key: setting the variable clears the stored key, which
// would otherwise take precedence in ProfileAuthLabel. A blank profile name is not replaced by the
// active one here.
base::Status SetProfileAuthEnv(Config& cfg, const std::string& name, const std::string& env_name) {
  std::string n = base::Trim(name), var = base::Trim(env_name);
  if (var.empty()) return base::Fail("环境变量名不能为空");
  if (auto st = CheckEnvKey(var); !st) return st;
  normalizeModels(cfg);
  auto it = cfg.Models.Profiles.find(n);
  if (it == cfg.Models.Profiles.end()) return base::Fail(NotFound(n));
  it->second.APIKeyEnv = var;
  it->second.APIKey.clear();
  return ValidateProfile(cfg, n);
}

// The mirror of SetProfileAuthEnv: storing a key drops the variable name.
base::Status SetProfileAPIKey(Config& cfg, const std::string& name, const std::string& key) {
  std::string n = base::Trim(name), k = base::Trim(key);
  if (k.empty()) return base::Fail("API Key 不能为空");
  normalizeModels(cfg);
  auto it = cfg.Models.Profiles.find(n);
  if (it == cfg.Models.Profiles.end()) return base::Fail(NotFound(n));
  it->second.APIKey = k;
  it->second.APIKeyEnv.clear();
  return ValidateProfile(cfg, n);
}

base::Status RemoveProfile(Config& cfg, const std::string& name) {
  std::string n = base::Trim(name);
  normalizeModels(cfg);
  auto it = cfg.Models.Profiles.find(n);
  if (it == cfg.Models.Profiles.end()) return base::Fail(NotFound(n));
  cfg.Models.Profiles.erase(it);
  // Runs after the erase, so the removed name cannot be picked again; with no profiles left,
  // Active becomes empty.
  if (base::Trim(cfg.Models.Active) == n) cfg.Models.Active = FirstName(cfg.Models.Profiles);
  return base::Ok();
}

// Describes where the key comes from without showing it. A stored key is reported ahead of the
// variable, and a variable that is unset or blank gives "env:NAME (missing)". An unknown profile
// gives "invalid" instead of an error.
std::string ProfileAuthLabel(Config& cfg, const std::string& name) {
  auto copy = cfg.ForProfile(name);
  if (!copy) return "invalid";
  const ModelCfg& p = copy->Model;
  if (!base::IsBlank(p.APIKey)) return "api_key";
  std::string var = base::Trim(p.APIKeyEnv);
  if (var.empty()) return "missing";
  if (!base::IsBlank(base::Getenv(var))) return "env:" + var;
  return "env:" + var + " (missing)";
}

}  // namespace zumira::config
