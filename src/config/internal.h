// Helpers shared by the files of the config module (and its tests); not for other modules.
#pragma once

#include <string>

#include "base/result.h"
#include "config/config.h"

namespace zumira::config {

// "~" and "~/…" become the home directory; anything else (or no home directory) is unchanged.
std::string expandHome(const std::string& path);
// Trimmed, home-expanded, made absolute against the working directory and cleaned.
std::string normalizeSkillPath(const std::string& path);
// Rewrites old install script addresses to the current ones.
std::string normalizeLegacyInstallURL(const std::string& url);

bool legacyModelPopulated(const ModelCfg& m);
void normalizeModels(Config& cfg);
void mergeDefaults(Config& cfg);
// The two skill directories of a new configuration.
std::vector<std::string> defaultSkillPaths();

// Empty profile name: "model.*" field names; otherwise "models.profiles.<name>.*".
base::Status validateModelCfg(const Config* cfg, const std::string& profile_name);

}  // namespace zumira::config
