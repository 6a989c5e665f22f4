// The user's configuration file config.json: records, path, loading with defaults and legacy
// forms, migration, saving, model profiles and their validation.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zumira::config {

using StringMap = std::map<std::string, std::string>;  // ascending byte order, as written

// One model profile; every key is left out of the file when empty.
struct ModelCfg {
  std::string BaseURL;    // "base_url"
  std::string APIKey;     // "api_key"
  std::string APIKeyEnv;  // "api_key_env"
  std::string Model;      // "model"
  StringMap ExtraHdrs;    // "extra_headers"
};

struct ModelsCfg {
  std::string Active;                        // "active" (read from "default" when blank)
  std::map<std::string, ModelCfg> Profiles;  // "profiles"
};

struct SkillsCfg {
  std::vector<std::string> Paths;  // "paths"
};

// One MCP server. Absent lists and tables (nullopt) are written as null, empty ones as [] / {}.
struct MCPServerCfg {
  std::string Name;                              // "name"
  std::string Transport;                         // "transport"
  std::string URL;                               // "url"
  std::string Command;                           // "command"
  std::optional<std::vector<std::string>> Args;  // "args"
  std::optional<StringMap> Env;                  // "env"
  std::optional<StringMap> Headers;              // "headers"
  std::string BearerEnv;                         // "bearer_env"
  int Timeout = 0;                               // "timeout", seconds; left out when 0
};

struct MCPCfg {
  std::vector<MCPServerCfg> Servers;  // "servers"
};

struct UpdatesCfg {
  bool DisableUpdateCheck = false;  // "disable_update_check"
  bool DisableAutoUpgrade = false;  // "disable_auto_upgrade"
  std::string ManifestURL;          // "manifest_url"
  std::string InstallURL;           // "install_url"
};

struct Config {
  ModelsCfg Models;
  ModelCfg Model;  // legacy "model" section; in a ForProfile copy, the selected profile
  SkillsCfg Skills;
  MCPCfg MCP;
  UpdatesCfg Updates;

  // Profile names in ascending byte order (normalises first).
  std::vector<std::string> ModelNames();
  // A copy of the named profile (blank: the active one).
  base::Result<ModelCfg> Profile(const std::string& name);
  // A configuration copy whose legacy section holds the selected profile.
  base::Result<Config> ForProfile(const std::string& name);
  base::Status SetActiveModel(const std::string& name);
};

// Path, loading and saving.
base::Result<std::string> ResolvePath(const std::string& config_flag);
base::Result<Config> Load(const std::string& config_flag);
base::Status InitTemplate(const std::string& path);
base::Status SavePath(const std::string& path, Config& cfg);
// Loads, applies change, saves. The path is empty when resolving or loading failed.
struct SaveOutcome {
  std::string path;
  base::Status status;
};
SaveOutcome UpdateAndSave(const std::string& config_flag, const std::function<base::Status(Config&)>& change);
std::vector<std::string> ExpandSkillPaths(const Config& cfg);
// Parses config.json text into a Config without defaults (the decoder used by Load).
base::Result<Config> DecodeConfig(std::string_view text);
// The exact text SavePath writes (without touching the disk); normalises cfg first.
std::string EncodeConfig(Config& cfg);

// Legacy forms and migration.
bool NeedsConfigMigrate(const Config& cfg, const std::string& path);
// The same test on the file's text already read (loading reads the file once).
bool NeedsConfigMigrateText(const Config& cfg, std::string_view text);
bool LegacyModelsDefaultField(const std::string& path);
bool LegacyTopLevelModelField(const std::string& path);
bool LegacySystemHintField(const std::string& path);
bool MigrateConfig(Config& cfg);
struct MigrateOutcome {
  std::string path;
  bool migrated = false;
  base::Status status;
};
MigrateOutcome MigrateAndSave(const std::string& path, Config& cfg);
MigrateOutcome MigrateConfigFile(const std::string& config_flag);

// Profile operations.
// Merges the non-blank fields of `profile` (trimmed) and its headers into the profile `name`.
base::Status UpsertProfile(Config& cfg, const std::string& name, bool make_active, const ModelCfg& profile);
base::Status SetProfileAuthEnv(Config& cfg, const std::string& name, const std::string& env_name);
base::Status SetProfileAPIKey(Config& cfg, const std::string& name, const std::string& key);
base::Status RemoveProfile(Config& cfg, const std::string& name);
std::string ProfileAuthLabel(Config& cfg, const std::string& name);

// Validation. A null configuration is "配置为空" (ValidateModelHint: passes).
base::Status ValidateModel(Config* cfg);
base::Status ValidateModelHint(Config* cfg);
base::Status ValidateProfile(Config& cfg, const std::string& name);
std::string ResolveModelAPIKey(const Config& cfg);

}  // namespace zumira::config
