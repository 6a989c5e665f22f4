// Where config.json lives, loading it (first run, defaults, migration) and writing it back.
#include <cstdio>

#include "base/format.h"
#include "base/strings.h"
#include "config/config.h"
#include "config/dotenv.h"
#include "config/internal.h"
#include "config/mcp_servers.h"
#include "env/vars.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zumira::config {
namespace {

constexpr mode_t kDirMode = 0755;

// A new configuration: no profiles, the two default skill directories.
Config TemplateConfig() {
  Config cfg;
  cfg.Skills.Paths = defaultSkillPaths();
  return cfg;
}

void mergeUpdatesDefaults(UpdatesCfg& u) {
  const env::Vars& vars = env::Current();
  if (base::IsBlank(u.ManifestURL)) u.ManifestURL = vars.ManifestURL;
  if (base::IsBlank(u.InstallURL)) {
    u.InstallURL = vars.InstallURL;
  } else {
    u.InstallURL = normalizeLegacyInstallURL(u.InstallURL);
  }
}

}  // namespace

std::vector<std::string> defaultSkillPaths() { return {"~/.zumira/skills", "./skills"}; }

std::string expandHome(const std::string& path) {
  if (path != "~" && !path.starts_with("~/")) return path;
  auto home = platform::HomeDir();
  if (!home) return path;
  if (path == "~") return *home;
  return platform::Join(*home, path.substr(2));
}

std::string normalizeSkillPath(const std::string& path) {
  std::string p = expandHome(base::Trim(path));
  if (!platform::IsAbs(p)) {
    if (auto abs = platform::Abs(p)) return *abs;
  }
  return platform::Clean(p);
}

std::string normalizeLegacyInstallURL(const std::string& url) {
  static const std::pair<std::string_view, std::string_view> kRewrites[] = {
      {"/cli/install.sh", "/install"},
      {"/cli/install.ps1", "/window/install"},
      {"/install.ps1", "/window/install"},
  };
  std::string u = base::Trim(url);
  for (const auto& [suffix, replacement] : kRewrites) {
    if (u.ends_with(suffix)) return u.substr(0, u.size() - suffix.size()) + std::string(replacement);
  }
  return u;
}

void mergeDefaults(Config& cfg) {
  normalizeModels(cfg);
  // The legacy section's header table always exists (a std::map is never absent).
  if (cfg.Skills.Paths.empty()) {
    cfg.Skills.Paths = defaultSkillPaths();
  } else {
    std::string local = normalizeSkillPath("./skills");
    bool has_local = false;
    for (const auto& p : cfg.Skills.Paths) has_local = has_local || normalizeSkillPath(p) == local;
    if (!has_local) cfg.Skills.Paths.push_back("./skills");
  }
  stripBuiltinMCPFromUserConfig(cfg);
  mergeUpdatesDefaults(cfg.Updates);
}

base::Result<std::string> ResolvePath(const std::string& config_flag) {
  std::string flag = base::Trim(config_flag);
  if (!flag.empty()) return platform::Abs(expandHome(flag));
  auto home = platform::HomeDir();
  if (!home) return base::Fail(home.error());
  return platform::Join(platform::Join(*home, ".zumira"), "config.json");
}

std::vector<std::string> ExpandSkillPaths(const Config& cfg) {
  std::vector<std::string> out;
  for (const auto& p : cfg.Skills.Paths) out.push_back(normalizeSkillPath(p));
  return out;
}

base::Status SavePath(const std::string& path, Config& cfg) {
  std::string text = EncodeConfig(cfg);
  auto lock = platform::FileLock::Acquire(path);
  if (!lock) return base::Fail(lock.error());
  return platform::WritePrivateFile(path, text);
}

base::Status InitTemplate(const std::string& path) {
  if (auto st = platform::MkdirAll(platform::Dir(path), kDirMode); !st) return st;
  Config cfg = TemplateConfig();
  return SavePath(path, cfg);
}

namespace {

// Reads path and applies defaults. Without `may_write`, a file that loading would write (first
// run, migration, leftovers to drop) sets `wants_write` and is left alone; with it, those writes
// are made (the caller holds the file's lock from this read on).
base::Result<Config> loadFile(const std::string& path, bool may_write, bool& wants_write) {
  wants_write = false;
  auto text = platform::ReadFile(path);
  if (!text) {
    if (!base::Is(text.error(), platform::ErrNotExist())) return base::Fail(text.error());
    Config cfg = TemplateConfig();
    loadZumiraDotEnv(platform::Dir(path), cfg);
    if (!may_write) {
      wants_write = true;
      return cfg;
    }
    if (auto st = platform::MkdirAll(platform::Dir(path), kDirMode); !st) return base::Fail(st.error());
    if (auto st = SavePath(path, cfg); !st) return base::Fail(st.error());
    return cfg;
  }

  auto decoded = DecodeConfig(*text);
  if (!decoded) return base::Fail(decoded.error());
  Config cfg = std::move(*decoded);
  // The .env files are loaded once the configuration is read: it names the variables that the
  // working directory's files may supply.
  loadZumiraDotEnv(platform::Dir(path), cfg);

  bool had_builtin = false;
  for (const auto& srv : cfg.MCP.Servers) had_builtin = had_builtin || IsBuiltinMCP(srv);
  bool had_system_hint = text->find("\"system_hint\"") != std::string::npos;

  mergeDefaults(cfg);
  if (!may_write) {
    wants_write = had_builtin || had_system_hint || NeedsConfigMigrateText(cfg, *text);
    if (!wants_write) normalizeModels(cfg);
    return cfg;
  }
  MigrateOutcome m = MigrateAndSave(path, cfg);
  if (!m.status) return base::Fail(m.status.error());
  if (m.migrated) {
    std::fprintf(stderr, "已检测旧版配置格式，已迁移并保存: %s\n", path.c_str());
  } else if (had_builtin || had_system_hint) {
    if (auto st = SavePath(path, cfg); !st) return base::Fail(st.error());
  }
  return cfg;
}

}  // namespace

base::Result<Config> Load(const std::string& config_flag) {
  auto path = ResolvePath(config_flag);
  if (!path) return base::Fail(path.error());
  std::string dir = platform::Dir(*path);

  // Most loads only read; one that writes takes the lock and reads again under it, so that it
  // never writes back over a change another process made in between.
  bool wants_write = false;
  auto cfg = loadFile(*path, false, wants_write);
  if (cfg && wants_write) {
    if (auto st = platform::MkdirAll(dir, kDirMode); !st) return base::Fail(st.error());
    auto lock = platform::FileLock::Acquire(*path);
    if (!lock) return base::Fail(lock.error());
    cfg = loadFile(*path, true, wants_write);
  }
  if (!cfg) return base::Fail(cfg.error());
  ReloadZumiraBearerEnv(&*cfg, dir);
  return cfg;
}

SaveOutcome UpdateAndSave(const std::string& config_flag, const std::function<base::Status(Config&)>& change) {
  auto path = ResolvePath(config_flag);
  if (!path) return {"", base::Fail(path.error())};
  // Held from the read to the rename, so concurrent updates each see the one before.
  if (auto st = platform::MkdirAll(platform::Dir(*path), kDirMode); !st) return {"", st};
  auto lock = platform::FileLock::Acquire(*path);
  if (!lock) return {"", base::Fail(lock.error())};
  auto cfg = Load(config_flag);
  if (!cfg) return {"", base::Fail(cfg.error())};
  if (change) {
    if (auto st = change(*cfg); !st) return {*path, st};
  }
  return {*path, SavePath(*path, *cfg)};
}

}  // namespace zumira::config
