// The .env secrets store beside config.json, and loading .env files into the process environment.
#pragma once

#include <string>

#include "base/result.h"
#include "config/config.h"

namespace zumira::config {

std::string DotEnvPath(const std::string& dir);
struct DotEnvValue {
  std::string value;
  bool found = false;
};
DotEnvValue ReadDotEnvKey(const std::string& path, const std::string& key);
bool HasDotEnvKey(const std::string& path, const std::string& key);
base::Status WriteDotEnvKey(const std::string& path, const std::string& key, const std::string& value);
base::Status ClearDotEnvKey(const std::string& path, const std::string& key);
// Returns the .env path.
base::Result<std::string> EnsureDotEnvKeyPlaceholder(const std::string& dir, const std::string& key);
base::Status WriteModelAPIKeyToDotEnv(const std::string& dir, const std::string& key, const std::string& value);
std::string ZumiraOrderBearerEnv(const Config* cfg);
void ReloadZumiraBearerEnv(const Config* cfg, const std::string& dir);
base::Status UnsetZumiraBearerEnv(const Config* cfg, const std::string& dir);
// Loads the configuration directory's .env, then ./.env and ./.zumira/.env, into the environment.
void loadZumiraDotEnv(const std::string& dir);
// Loads one file's text into the environment (variables already set and non-empty win).
void loadEnvText(std::string_view text);

}  // namespace zumira::config
