// Legacy configuration forms: detection in the file and rewriting into the current form.
#include "base/format.h"
#include "base/json_record.h"
#include "base/strings.h"
#include "config/config.h"
#include "config/internal.h"
#include "config/mcp_servers.h"
#include "platform/file_lock.h"
#include "platform/files.h"

#include <nlohmann/json.hpp>

namespace zumira::config {
namespace {

// The file parsed as generic JSON; nullopt when it cannot be read or parsed.
std::optional<base::Json> ReadLoose(const std::string& path) {
  auto text = platform::ReadFile(path);
  if (!text) return std::nullopt;
  // A parse failure gives nullopt just as a missing file does, so the checks on the parsed form
  // report "not legacy" for a broken file instead of an error.
  auto j = base::ParseJson(*text);
  if (!j) return std::nullopt;
  return std::move(*j);
}

}  // namespace

// Only the presence of the key counts, whatever its value.
bool LegacyModelsDefaultField(const std::string& path) {
  auto j = ReadLoose(path);
  if (!j || !j->is_object()) return false;
  auto models = j->find("models");
  return models != j->end() && models->is_object() && models->contains("default");
}

bool LegacyTopLevelModelField(const std::string& path) {
  auto j = ReadLoose(path);
  return j && j->is_object() && j->contains("model");
}

// Searches the raw text, so the key is found at any depth and even in a file that does not parse.
bool LegacySystemHintField(const std::string& path) {
  auto text = platform::ReadFile(path);
  return text && text->find("\"system_hint\"") != std::string::npos;
}

// Looks at both the decoded configuration and the file, because the file checks concern keys in
// the JSON itself. Each of them reads the file again.
bool NeedsConfigMigrate(const Config& cfg, const std::string& path) {
  return legacyModelPopulated(cfg.Model) || LegacyModelsDefaultField(path) || LegacyTopLevelModelField(path) ||
         LegacySystemHintField(path);
}

// The same tests as NeedsConfigMigrate, made on text the caller has already read. A legacy form
// added to one has to be added to the other, or loading and migrating will disagree.
bool NeedsConfigMigrateText(const Config& cfg, std::string_view text) {
  if (legacyModelPopulated(cfg.Model) || text.find("\"system_hint\"") != std::string_view::npos) return true;
  auto j = base::ParseJson(text);
  if (!j || !j->is_object()) return false;
  if (j->contains("model")) return true;
  auto models = j->find("models");
  return models != j->end() && models->is_object() && models->contains("default");
}

// The order matters: the legacy flag is taken and normalizeModels copies the old section into a
// profile before the fields are cleared. The result covers only that section and removed built-in
// servers, not keys such as "system_hint"; the callers here decide on saving through
// NeedsConfigMigrate instead.
bool MigrateConfig(Config& cfg) {
  bool legacy = legacyModelPopulated(cfg.Model);
  normalizeModels(cfg);
  cfg.Model.BaseURL.clear();
  cfg.Model.APIKey.clear();
  cfg.Model.APIKeyEnv.clear();
  cfg.Model.Model.clear();
  cfg.Model.ExtraHdrs.clear();
  bool stripped = stripBuiltinMCPFromUserConfig(cfg);
  return legacy || stripped;
}

// When the save fails, the outcome still says migrated and carries the error in its status, so
// callers must look at the status first.
MigrateOutcome MigrateAndSave(const std::string& path, Config& cfg) {
  if (NeedsConfigMigrate(cfg, path)) {
    MigrateConfig(cfg);
    return {path, true, SavePath(path, cfg)};
  }
  normalizeModels(cfg);
  return {path, false, base::Ok()};
}

namespace {

// `config migrate` on one file; writes only with `may_write` (the caller then holds the lock).
MigrateOutcome migrateFile(const std::string& path, bool may_write) {
  auto text = platform::ReadFile(path);
  if (!text) return {path, false, base::Fail(text.error())};
  auto decoded = DecodeConfig(*text);
  if (!decoded) return {path, false, base::Fail(base::MakeError("parse %s: %w", path, decoded.error()))};
  Config cfg = std::move(*decoded);
  mergeDefaults(cfg);
  if (NeedsConfigMigrate(cfg, path)) {
    MigrateConfig(cfg);
    // Reports that a migration is due without making it, which tells MigrateConfigFile to take the
    // lock.
    if (!may_write) return {path, true, base::Ok()};
    return {path, true, SavePath(path, cfg)};
  }
  MigrateConfig(cfg);
  return {path, false, base::Ok()};
}

}  // namespace

// The first pass only looks, so a file that is already current is never locked. The second reads
// the file again under the lock, since another process may have changed it in between. SavePath
// acquires the same lock inside that pass, so the lock has to allow nested acquisition within a
// process.
MigrateOutcome MigrateConfigFile(const std::string& config_flag) {
  auto path = ResolvePath(config_flag);
  if (!path) return {"", false, base::Fail(path.error())};
  MigrateOutcome m = migrateFile(*path, false);
  if (!m.status || !m.migrated) return m;
  auto lock = platform::FileLock::Acquire(*path);
  if (!lock) return {*path, false, base::Fail(lock.error())};
  return migrateFile(*path, true);
}

}  // namespace zumira::config
