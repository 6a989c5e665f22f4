// config.json text <-> Config: lenient member matching on read, a fixed member order on write.
#include <nlohmann/json.hpp>

#include "base/json_record.h"
#include "config/config.h"
#include "config/internal.h"
#include "config/mcp_servers.h"

namespace zumira::config {
namespace {

using base::Json;
using base::JsonRecord;
using base::Status;
using Ordered = nlohmann::ordered_json;

// Returns the failure of a Status-valued step.
#define ZUMIRA_TRY(expr)            \
  if (auto st_ = (expr); !st_) {    \
    return base::Fail(st_.error()); \
  }

// Fills `out` member by member, so a failure leaves it partly filled. The callers pass the error
// up and DecodeConfig then returns it instead of the Config, so no half-read profile gets out.
Status DecodeModelCfg(const Json& value, std::string where, ModelCfg& out) {
  auto rec = JsonRecord::Of(value, std::move(where));
  if (!rec) return base::Fail(rec.error());
  ZUMIRA_TRY(rec->String("base_url", out.BaseURL));
  ZUMIRA_TRY(rec->String("api_key", out.APIKey));
  ZUMIRA_TRY(rec->String("api_key_env", out.APIKeyEnv));
  ZUMIRA_TRY(rec->String("model", out.Model));
  ZUMIRA_TRY(rec->StringMap("extra_headers", out.ExtraHdrs));
  return base::Ok();
}

// "models": "active", with "default" as its old name, and "profiles".
Status DecodeModels(const Json& value, ModelsCfg& out) {
  auto rec = JsonRecord::Of(value, "Config.models");
  if (!rec) return base::Fail(rec.error());
  std::string active, def;
  ZUMIRA_TRY(rec->String("active", active));
  ZUMIRA_TRY(rec->String("default", def));
  std::map<std::string, ModelCfg> profiles;
  // A missing "profiles" and a null one both give an empty map; any other value that is not an
  // object is a type error.
  if (const Json* p = rec->Find("profiles"); p && !p->is_null()) {
    if (!p->is_object()) return base::Fail(rec->TypeError("profiles", *p, "map[string]ModelCfg"));
    for (auto it = p->begin(); it != p->end(); ++it) {
      ModelCfg m;
      ZUMIRA_TRY(DecodeModelCfg(*it, "Config.models.profiles", m));
      profiles[it.key()] = std::move(m);
    }
  }
  // "default" counts only when "active" is missing or empty: {"default": "a"} selects "a", while
  // {"active": "b", "default": "a"} selects "b". Both results are stored only here, after every
  // profile has decoded.
  out.Active = active.empty() ? def : active;
  out.Profiles = std::move(profiles);
  return base::Ok();
}

// Args, Env and Headers are optional so that "not given" stays distinct from "given but empty".
// EncodeServer writes the two cases differently, so this function must not turn one into the
// other.
Status DecodeServer(const Json& value, MCPServerCfg& out) {
  auto rec = JsonRecord::Of(value, "Config.mcp.servers");
  if (!rec) return base::Fail(rec.error());
  ZUMIRA_TRY(rec->String("name", out.Name));
  ZUMIRA_TRY(rec->String("transport", out.Transport));
  ZUMIRA_TRY(rec->String("url", out.URL));
  ZUMIRA_TRY(rec->String("command", out.Command));
  // StringList runs only for a value that is there and not null; otherwise Args stays nullopt. An
  // empty array therefore gives an engaged, empty list.
  if (const Json* a = rec->Find("args"); a && !a->is_null()) {
    std::vector<std::string> args;
    ZUMIRA_TRY(rec->StringList("args", args));
    out.Args = std::move(args);
  }
  // Both tables follow one rule: decode into a local map and store it only when StringMap reports
  // the member as present, so an absent one stays nullopt.
  for (auto [key, field] : {std::pair{"env", &out.Env}, std::pair{"headers", &out.Headers}}) {
    StringMap table;
    bool present = false;
    ZUMIRA_TRY(rec->StringMap(key, table, &present));
    if (present) *field = std::move(table);
  }
  ZUMIRA_TRY(rec->String("bearer_env", out.BearerEnv));
  ZUMIRA_TRY(rec->Int("timeout", out.Timeout));
  return base::Ok();
}

// An absent "servers" leaves the list as it was, while null empties it. For the fresh Config that
// DecodeConfig passes in, both end as no servers. An array replaces the old list and keeps the
// file's order; the first bad entry fails the whole section.
Status DecodeMCP(const Json& value, MCPCfg& out) {
  auto rec = JsonRecord::Of(value, "Config.mcp");
  if (!rec) return base::Fail(rec.error());
  const Json* list = rec->Find("servers");
  if (!list) return base::Ok();
  out.Servers.clear();
  if (list->is_null()) return base::Ok();
  if (!list->is_array()) return base::Fail(rec->TypeError("servers", *list, "[]MCPServerCfg"));
  for (const Json& e : *list) {
    MCPServerCfg srv;
    ZUMIRA_TRY(DecodeServer(e, srv));
    out.Servers.push_back(std::move(srv));
  }
  return base::Ok();
}

Status DecodeUpdates(const Json& value, UpdatesCfg& out) {
  auto rec = JsonRecord::Of(value, "Config.updates");
  if (!rec) return base::Fail(rec.error());
  ZUMIRA_TRY(rec->Bool("disable_update_check", out.DisableUpdateCheck));
  ZUMIRA_TRY(rec->Bool("disable_auto_upgrade", out.DisableAutoUpgrade));
  ZUMIRA_TRY(rec->String("manifest_url", out.ManifestURL));
  ZUMIRA_TRY(rec->String("install_url", out.InstallURL));
  return base::Ok();
}

Status DecodeSkills(const Json& value, SkillsCfg& out) {
  auto rec = JsonRecord::Of(value, "Config.skills");
  if (!rec) return base::Fail(rec.error());
  ZUMIRA_TRY(rec->StringList("paths", out.Paths));
  return base::Ok();
}

// ordered_json keeps members in the order they are inserted, so the map's sorted order becomes the
// order in the file and the same table gives the same text each time.
Ordered Table(const StringMap& m) {
  Ordered o = Ordered::object();
  for (const auto& [k, v] : m) o[k] = v;  // std::map iterates in ascending byte order
  return o;
}

// Skipping empty fields loses nothing, because a missing string member and an empty one both
// decode to "". A profile with nothing set is still written, as {}, so its name is kept.
Ordered EncodeProfile(const ModelCfg& m) {
  Ordered o = Ordered::object();
  if (!m.BaseURL.empty()) o["base_url"] = m.BaseURL;
  if (!m.APIKey.empty()) o["api_key"] = m.APIKey;
  if (!m.APIKeyEnv.empty()) o["api_key_env"] = m.APIKeyEnv;
  if (!m.Model.empty()) o["model"] = m.Model;
  if (!m.ExtraHdrs.empty()) o["extra_headers"] = Table(m.ExtraHdrs);
  return o;
}

// Unlike a profile, a server is written with its empty strings too; only a zero timeout is left
// out.
Ordered EncodeServer(const MCPServerCfg& s) {
  Ordered o = Ordered::object();
  o["name"] = s.Name;
  o["transport"] = s.Transport;
  o["url"] = s.URL;
  o["command"] = s.Command;
  // The nullopt case becomes null and an engaged empty list becomes []. DecodeServer reads null
  // back as nullopt, so the difference survives a save and a load.
  o["args"] = s.Args ? Ordered(*s.Args) : Ordered(nullptr);
  o["env"] = s.Env ? Table(*s.Env) : Ordered(nullptr);
  o["headers"] = s.Headers ? Table(*s.Headers) : Ordered(nullptr);
  o["bearer_env"] = s.BearerEnv;
  if (s.Timeout != 0) o["timeout"] = s.Timeout;
  return o;
}

}  // namespace

// Sections that are absent keep the values of a default-constructed Config, and the first section
// that fails ends the decoding. Members that no decoder looks up are not kept anywhere, so they
// disappear from the file the next time EncodeConfig's text is saved.
base::Result<Config> DecodeConfig(std::string_view text) {
  auto parsed = base::ParseJson(text);
  if (!parsed) return base::Fail(parsed.error());
  auto rec = JsonRecord::Of(*parsed, "Config");
  if (!rec) return base::Fail(rec.error());
  Config cfg;
  if (const Json* v = rec->Find("models")) {
    ZUMIRA_TRY(DecodeModels(*v, cfg.Models));
  }
  if (const Json* v = rec->Find("model")) {
    ZUMIRA_TRY(DecodeModelCfg(*v, "Config.model", cfg.Model));
  }
  if (const Json* v = rec->Find("skills")) {
    ZUMIRA_TRY(DecodeSkills(*v, cfg.Skills));
  }
  if (const Json* v = rec->Find("mcp")) {
    ZUMIRA_TRY(DecodeMCP(*v, cfg.MCP));
  }
  if (const Json* v = rec->Find("updates")) {
    ZUMIRA_TRY(DecodeUpdates(*v, cfg.Updates));
  }
  return cfg;
}

std::string EncodeConfig(Config& cfg) {
  normalizeModels(cfg);
  stripBuiltinMCPFromUserConfig(cfg);

  Ordered root = Ordered::object();
  Ordered models = Ordered::object();
  if (!cfg.Models.Active.empty()) models["active"] = cfg.Models.Active;
  if (!cfg.Models.Profiles.empty()) {
    Ordered profiles = Ordered::object();
    for (const auto& [name, m] : cfg.Models.Profiles) profiles[name] = EncodeProfile(m);
    models["profiles"] = std::move(profiles);
  }
  root["models"] = std::move(models);

  Ordered skills = Ordered::object();
  // Paths is a plain vector, so "absent" and "empty" cannot be told apart; both are written as
  // null.
  skills["paths"] = cfg.Skills.Paths.empty() ? Ordered(nullptr) : Ordered(cfg.Skills.Paths);
  root["skills"] = std::move(skills);

  // Tested after the built-in entries were stripped, so a configuration that held only those gets
  // no "mcp" section at all. "models", "skills" and "updates" are written even when they hold
  // nothing.
  if (!cfg.MCP.Servers.empty()) {
    Ordered servers = Ordered::array();
    for (const auto& s : cfg.MCP.Servers) servers.push_back(EncodeServer(s));
    Ordered mcp = Ordered::object();
    mcp["servers"] = std::move(servers);
    root["mcp"] = std::move(mcp);
  }

  Ordered updates = Ordered::object();
  updates["disable_update_check"] = cfg.Updates.DisableUpdateCheck;
  updates["disable_auto_upgrade"] = cfg.Updates.DisableAutoUpgrade;
  updates["manifest_url"] = cfg.Updates.ManifestURL;
  updates["install_url"] = cfg.Updates.InstallURL;
  root["updates"] = std::move(updates);

  return root.dump(2, ' ', false, Ordered::error_handler_t::replace);
}

#undef ZUMIRA_TRY

}  // namespace zumira::config
