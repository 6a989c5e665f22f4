// The .env secrets store beside config.json, and loading .env files into the process environment.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/config.h"

namespace zumira::config {

std::string DotEnvPath(const std::string& dir);
// A name the store may write and every reader reads back as that name: not blank, no "=",
// white space, control character or quote, not beginning with "#".
base::Status CheckEnvKey(std::string_view key);
struct DotEnvValue {
  std::string value;
  bool found = false;
};
DotEnvValue ReadDotEnvKey(const std::string& path, const std::string& key);
bool HasDotEnvKey(const std::string& path, const std::string& key);
// Every change below holds the file's lock from its read to its write; the file is written 0600.
base::Status WriteDotEnvKey(const std::string& path, const std::string& key, const std::string& value);
base::Status ClearDotEnvKey(const std::string& path, const std::string& key);
// Returns the .env path.
base::Result<std::string> EnsureDotEnvKeyPlaceholder(const std::string& dir, const std::string& key);
base::Status WriteModelAPIKeyToDotEnv(const std::string& dir, const std::string& key, const std::string& value);
std::string ZumiraOrderBearerEnv(const Config* cfg);
void ReloadZumiraBearerEnv(const Config* cfg, const std::string& dir);
base::Status UnsetZumiraBearerEnv(const Config* cfg, const std::string& dir);
// Loads the configuration directory's .env, then ./.env and ./.zumira/.env, into the environment;
// from the last two only the variables of configuredEnvNames(cfg) other than the order service's
// token. Each file is read only when it is a regular file of at most 1 MiB.
void loadZumiraDotEnv(const std::string& dir, const Config& cfg);
// The variables the configuration reads: every profile's "api_key_env", every effective MCP
// server's "bearer_env" and the variables its "env:" headers name.
std::set<std::string> configuredEnvNames(const Config& cfg);
// Loads one file's text into the environment (variables already set and non-empty win).
void loadEnvText(std::string_view text);

// Pure text helpers behind the store and the loader (no files, no environment).

// The store's view of a file: CRLF read as LF, blank lines dropped, other lines unchanged.
std::vector<std::string> splitEnvLines(std::string_view text);
// True when line begins with the trimmed key followed by "="; a blank key never matches.
bool envLineBelongsTo(std::string_view line, std::string_view key);
// The value of the first line of key (trimmed, one pair of outer quotes removed).
DotEnvValue lookupEnvLines(const std::vector<std::string>& lines, std::string_view key);
// The value as written after "=": "" for empty, quoted when it holds blanks, '#', quotes, '=' or '$'.
std::string escapeEnvValue(std::string_view value);
struct EnvAssignment {
  std::string name;
  std::string value;
};
// The lenient loader's reading of a file: blanks around "=", CR line ends and comments allowed.
std::vector<EnvAssignment> parseEnvText(std::string_view text);

}  // namespace zumira::config
