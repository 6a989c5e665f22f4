/*
 * Turns the embedded presets JSON into typed lists and stores a chosen endpoint as a model
 * profile. ParseModelPresets passes both lists through ReadList, which hands each entry to its own
 * reader; the first bad entry fails the whole parse. BuiltinModelPresets does this once per
 * process, applies the port override and returns the same object from then on. SavePresetProfile
 * checks the choice, writes the key to the .env file beside the configuration, then adds the
 * profile through UpdateAndSave.
 */
#include "config/model_presets.h"

#include <nlohmann/json.hpp>

#include "base/environ.h"
#include "base/json_record.h"
#include "base/strings.h"
#include "config/config.h"
#include "config/dotenv.h"
#include "config/model_presets_data.h"
#include "platform/paths.h"

namespace zumira::config {
namespace {

// The index only labels the record, as in "presets[2]", so that an error can point at the entry. A
// blank name or model is not rejected here, unlike a blank id or base_url.
base::Status ReadPreset(const base::Json& j, size_t i, ModelPreset& p) {
  auto rec = base::JsonRecord::Of(j, "presets[" + std::to_string(i) + "]");
  if (!rec) return base::Fail(rec.error());
  for (auto [key, field] : {std::pair{"id", &p.id},
                            {"name", &p.name},
                            {"base_url", &p.base_url},
                            {"model", &p.model},
                            {"api_key_env", &p.api_key_env}}) {
    if (auto st = rec->String(key, *field); !st) return st;
  }
  if (base::IsBlank(p.id) || base::IsBlank(p.base_url)) return base::Fail("model preset without id or base_url");
  return CheckEnvKey(p.api_key_env);
}

base::Status ReadLocal(const base::Json& j, size_t i, LocalServerPreset& l) {
  auto rec = base::JsonRecord::Of(j, "local[" + std::to_string(i) + "]");
  if (!rec) return base::Fail(rec.error());
  for (auto [key, field] : {std::pair{"id", &l.id}, {"name", &l.name}, {"api_key_env", &l.api_key_env}}) {
    if (auto st = rec->String(key, *field); !st) return st;
  }
  if (auto st = rec->Int("port", l.port); !st) return st;
  if (auto st = rec->StringList("model_lists", l.model_lists); !st) return st;
  // Accepts ports 1 to 65535; the struct's default of 0 is outside that range.
  if (base::IsBlank(l.id) || l.port <= 0 || l.port > 65535) return base::Fail("local server preset without id or port");
  return CheckEnvKey(l.api_key_env);
}

// A missing key is an empty list and succeeds, while a key that holds something other than a list
// is an error. Entries read before a failure stay in `out`, so the caller has to drop it, as
// ParseModelPresets does.
template <class T>
base::Status ReadList(const base::Json& root, const char* key, std::vector<T>& out,
                      base::Status (*read)(const base::Json&, size_t, T&)) {
  auto it = root.find(key);
  if (it == root.end()) return base::Ok();
  if (!it->is_array()) return base::Fail(std::string("model presets: ") + key + " is not a list");
  for (size_t i = 0; i < it->size(); ++i) {
    T item;
    if (auto st = read((*it)[i], i, item); !st) return st;
    out.push_back(std::move(item));
  }
  return base::Ok();
}

// ZUMIRA_LOCAL_MODEL_PORTS: one port for each local server in order; 0 (or a missing one) leaves
// that server out.
void ApplyPortOverride(std::vector<LocalServerPreset>& local) {
  std::string text = base::Getenv("ZUMIRA_LOCAL_MODEL_PORTS");
  if (text.empty()) return;
  std::vector<std::string> ports = base::Split(text, ",");
  std::vector<LocalServerPreset> kept;
  // Servers and ports are matched by position, so a skipped entry still uses up its place: with
  // three servers, "8001,0,8003" keeps the first on 8001 and the third on 8003.
  for (size_t i = 0; i < local.size() && i < ports.size(); ++i) {
    // Text that is not a number gives 0 and leaves the server out as well.
    int port = std::atoi(base::Trim(ports[i]).c_str());
    if (port <= 0 || port > 65535) continue;
    local[i].port = port;
    kept.push_back(local[i]);
  }
  local = std::move(kept);
}

}  // namespace

base::Result<ModelPresets> ParseModelPresets(std::string_view text) {
  auto root = base::ParseJson(text);
  if (!root) return base::Fail(root.error());
  if (!root->is_object()) return base::Fail("model presets: not a JSON object");
  ModelPresets out;
  if (auto st = ReadList<ModelPreset>(*root, "presets", out.presets, ReadPreset); !st) return base::Fail(st.error());
  if (auto st = ReadList<LocalServerPreset>(*root, "local", out.local, ReadLocal); !st) return base::Fail(st.error());
  return out;
}

const ModelPresets& BuiltinModelPresets() {
  // Built on the first call, which C++ makes thread-safe; a later change to the port variable has
  // no effect, and the returned reference stays valid.
  static const ModelPresets presets = [] {
    auto parsed = ParseModelPresets(kModelPresetsJSON);
    // A parse failure gives empty lists, not an error, so callers see no presets at all.
    ModelPresets p = parsed ? std::move(*parsed) : ModelPresets{};
    ApplyPortOverride(p.local);
    return p;
  }();
  return presets;
}

// The result points into `all` and is valid only while that object lives and its list is
// unchanged. Ids are compared exactly, and null means no match.
const ModelPreset* FindModelPreset(const ModelPresets& all, std::string_view id) {
  for (const auto& p : all.presets) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// Every check on the choice comes before the first write, so a rejected choice changes neither
// file.
base::Result<PresetSaved> SavePresetProfile(const std::string& config_flag, const PresetChoice& choice) {
  if (base::IsBlank(choice.name)) return base::Fail("模型名称不能为空");
  if (base::IsBlank(choice.base_url) || base::IsBlank(choice.model)) return base::Fail("需要 base_url 与模型 ID");
  if (auto st = CheckEnvKey(choice.api_key_env); !st) return base::Fail(st.error());
  if (base::IsBlank(choice.api_key)) return base::Fail("API Key 不能为空");
  auto path = ResolvePath(config_flag);
  if (!path) return base::Fail(path.error());
  const std::string dir = platform::Dir(*path);
  if (auto st = WriteModelAPIKeyToDotEnv(dir, choice.api_key_env, base::Trim(choice.api_key)); !st) {
    return base::Fail(st.error());
  }
  bool active = false;
  // The callback runs under the configuration's lock on a freshly loaded copy. It sets `active` by
  // reference, and the value is read after the update returns.
  SaveOutcome saved = UpdateAndSave(config_flag, [&](Config& cfg) {
    (void)cfg.ModelNames();
    // ModelNames is called above for its side effect: it normalises the profiles, which may fill
    // in Active before it is read here.
    const std::string current = base::Trim(cfg.Models.Active);
    // The preset takes over when nothing is active, when the active name has no profile, or when
    // it is itself the active one. With an existing active profile "a", saving "b" leaves "a"
    // active.
    active = current.empty() || !cfg.Models.Profiles.contains(current) || current == base::Trim(choice.name);
    // The key is left empty, and UpsertProfile's merge ignores empty fields, so an older key in an
    // existing profile survives the merge and has to be cleared separately.
    ModelCfg profile{choice.base_url, "", choice.api_key_env, choice.model, {}};
    if (auto st = UpsertProfile(cfg, base::Trim(choice.name), active, profile); !st) return st;
    // A key kept in the profile itself would win over the one just written to .env.
    if (auto it = cfg.Models.Profiles.find(base::Trim(choice.name)); it != cfg.Models.Profiles.end()) {
      it->second.APIKey.clear();
    }
    return base::Ok();
  });
  if (!saved.status) return base::Fail(saved.status.error());
  return PresetSaved{saved.path, DotEnvPath(dir), active};
}

}  // namespace zumira::config
