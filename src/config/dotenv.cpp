// The .env store beside config.json and loading .env files into the process environment.
#include "config/dotenv.h"

#include <set>

#include "base/environ.h"
#include "base/format.h"
#include "base/strings.h"
#include "config/mcp_servers.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/write_access.h"

namespace zumira::config {
namespace {

constexpr mode_t kDirMode = 0755;
// The largest .env that is read; a larger one is treated as unreadable.
constexpr size_t kMaxDotEnvBytes = 1 << 20;

// A missing file reads as no lines, so the first write can create it. Other failures are passed
// on: if they also read as empty, a writer would replace a file it could not read with its single
// entry.
base::Result<std::vector<std::string>> readEnvLines(const std::string& path) {
  auto text = platform::ReadRegularFile(path, kMaxDotEnvBytes);
  if (!text) {
    if (base::Is(text.error(), platform::ErrNotExist())) return std::vector<std::string>{};
    return base::Fail(text.error());
  }
  return splitEnvLines(*text);
}

// Ends every line with LF. As splitEnvLines drops blank lines and reads CRLF as LF, a changed file
// comes back without blank lines and with LF ends, but with its comments.
base::Status writeEnvLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return platform::WritePrivateFile(path, text);
}

// The directory is made first: the lock file lives beside the .env file.
base::Result<platform::FileLock> lockEnvFile(const std::string& path) {
  if (auto st = platform::MkdirAll(platform::Dir(path), kDirMode); !st) return base::Fail(st.error());
  return platform::FileLock::Acquire(path);
}

// A line break in a value would end the entry and start another one.
base::Status checkEnvValue(std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos) return base::Fail("环境变量值不能包含换行");
  return base::Ok();
}

// Sets every variable of the text that is unset or empty; with `only`, just the names it holds.
void loadAssignments(std::string_view text, const std::set<std::string>* only) {
  // The environment is checked again for each assignment, so the first non-empty value wins within
  // one text as well: `A=1`, `A=2` gives 1, while `A=`, `A=2` gives 2.
  for (const auto& a : parseEnvText(text)) {
    if (only && !only->contains(a.name)) continue;
    auto current = base::LookupEnv(a.name);
    if (!current || current->empty()) (void)base::Setenv(a.name, a.value);
  }
}

// A file that is missing or cannot be read is skipped without a message, since .env files are
// optional.
void loadEnvFile(const std::string& path, const std::set<std::string>* only) {
  if (auto text = platform::ReadRegularFile(path, kMaxDotEnvBytes)) loadAssignments(*text, only);
}

void addName(std::set<std::string>& names, const std::string& name) {
  std::string n = base::Trim(name);
  if (!n.empty()) names.insert(std::move(n));
}

}  // namespace

// Expects a key that is already trimmed, as the writers below pass it; a leading or trailing blank
// is refused here, not removed.
base::Status CheckEnvKey(std::string_view key) {
  if (key.empty()) return base::Fail("环境变量名为空");
  if (key.find_first_of("= \t\r\n\v\f") != std::string_view::npos || base::Fields(key).size() != 1) {
    return base::Fail(base::MakeError("环境变量名 %q 不能包含 =、空白或换行", key));
  }
  // The bytes are taken as unsigned: where char is signed, the bytes of a non-ASCII name would be
  // negative and fail the `< 0x20` test.
  for (unsigned char c : key) {
    if (c < 0x20 || c == 0x7f) return base::Fail(base::MakeError("环境变量名 %q 不能包含 =、空白或换行", key));
  }
  // A line that begins with # is a comment, and a quoted name is not the name.
  if (key.front() == '#' || key.find_first_of("\"'`") != std::string_view::npos) {
    return base::Fail(base::MakeError("环境变量名 %q 不能以 # 开头或包含引号", key));
  }
  return base::Ok();
}

std::string DotEnvPath(const std::string& dir) { return platform::Join(dir, ".env"); }

// Takes no lock. A blank key and an unreadable file look the same to the caller as a key that is
// not there: found is false.
DotEnvValue ReadDotEnvKey(const std::string& path, const std::string& key) {
  if (base::IsBlank(key)) return {};
  auto lines = readEnvLines(path);
  if (!lines) return {};
  return lookupEnvLines(*lines, key);
}

// Tests for the line, not for a value, so `KEY=` with nothing after it counts as present.
bool HasDotEnvKey(const std::string& path, const std::string& key) {
  if (base::IsBlank(key)) return false;
  auto lines = readEnvLines(path);
  if (!lines) return false;
  for (const auto& line : *lines) {
    if (envLineBelongsTo(line, key)) return true;
  }
  return false;
}

// Key and value are checked before the lock is taken, so a refused call does not even create the
// directory. The lock spans the read and the write: two processes setting different keys would
// otherwise each write back their own old copy, and one entry would be lost.
base::Status WriteDotEnvKey(const std::string& path, const std::string& key, const std::string& value) {
  std::string k = base::Trim(key);
  if (auto st = CheckEnvKey(k); !st) return st;
  if (auto st = checkEnvValue(value); !st) return st;
  auto lock = lockEnvFile(path);
  if (!lock) return base::Fail(lock.error());
  auto lines = readEnvLines(path);
  if (!lines) return base::Fail(lines.error());
  std::string entry = k + "=" + escapeEnvValue(value);
  bool replaced = false;
  for (auto& line : *lines) {
    if (envLineBelongsTo(line, k)) {
      line = entry;
      replaced = true;
      // Only the first matching line changes, which is the one lookupEnvLines reads. Setting A to
      // 9 in `A=1`, `B=2`, `A=3` gives `A=9`, `B=2`, `A=3`.
      break;
    }
  }
  if (!replaced) lines->push_back(entry);
  return writeEnvLines(path, *lines);
}

// Removes every line of the key, not just the first: a later duplicate left behind would become
// the value that is read next.
base::Status ClearDotEnvKey(const std::string& path, const std::string& key) {
  std::string k = base::Trim(key);
  if (auto st = CheckEnvKey(k); !st) return st;
  auto lock = lockEnvFile(path);
  if (!lock) return base::Fail(lock.error());
  auto lines = readEnvLines(path);
  if (!lines) return base::Fail(lines.error());
  std::vector<std::string> kept;
  for (auto& line : *lines) {
    if (!envLineBelongsTo(line, k)) kept.push_back(std::move(line));
  }
  // When no line is left the file itself goes; a single remaining comment keeps it. On POSIX,
  // deleting depends on the directory's permissions and not the file's, so the check is what stops
  // a read-only .env from being removed.
  if (kept.empty()) {
    if (auto st = platform::CheckWritable(path); !st) return st;
    return platform::RemoveFile(path);
  }
  return writeEnvLines(path, kept);
}

base::Result<std::string> EnsureDotEnvKeyPlaceholder(const std::string& dir, const std::string& key) {
  std::string k = base::Trim(key);
  if (auto st = CheckEnvKey(k); !st) return base::Fail(st.error());
  std::string path = DotEnvPath(dir);
  auto lock = lockEnvFile(path);
  if (!lock) return base::Fail(lock.error());
  // A line that exists is left alone whatever its value, so a key already stored is not blanked.
  if (HasDotEnvKey(path, k)) return path;
  if (auto st = WriteDotEnvKey(path, k, ""); !st) return base::Fail(st.error());
  return path;
}

// Stricter than WriteDotEnvKey, which accepts an empty value. The environment is changed last, so
// the running process sees the new key at once, but not when storing it failed.
base::Status WriteModelAPIKeyToDotEnv(const std::string& dir, const std::string& key, const std::string& value) {
  std::string k = base::Trim(key), v = base::Trim(value);
  if (auto st = CheckEnvKey(k); !st) return st;
  if (v.empty()) return base::Fail("API Key 不能为空");
  if (auto st = WriteDotEnvKey(DotEnvPath(dir), k, v); !st) return st;
  return base::Setenv(k, v);
}

// The name comes from the built-in server's definition, with the constant as fallback when that is
// blank.
std::string ZumiraOrderBearerEnv(const Config*) {
  std::string name = base::Trim(zumiraBuiltinServer().BearerEnv);
  return name.empty() ? kZumiraOrderTokenEnv : name;
}

// Overwrites the variable even when it already has a value, which the loader does not do, so a
// token changed in the file takes effect in a running process. When the file has no entry, the
// variable stays as it is.
void ReloadZumiraBearerEnv(const Config* cfg, const std::string& dir) {
  if (!cfg) return;
  std::string name = base::Trim(zumiraBuiltinServer().BearerEnv);
  if (name.empty()) return;
  DotEnvValue v = ReadDotEnvKey(DotEnvPath(dir), name);
  if (v.found) (void)base::Setenv(name, v.value);
}

// The file is cleared first; if that fails, the variable is kept and the error returned.
base::Status UnsetZumiraBearerEnv(const Config* cfg, const std::string& dir) {
  std::string name = ZumiraOrderBearerEnv(cfg);
  if (auto st = ClearDotEnvKey(DotEnvPath(dir), name); !st) return st;
  return base::Unsetenv(name);
}

void loadEnvText(std::string_view text) { loadAssignments(text, nullptr); }

// Collects from all profiles and the legacy section, not just the active profile, so switching
// profiles needs no second load.
std::set<std::string> configuredEnvNames(const Config& cfg) {
  std::set<std::string> names;
  addName(names, cfg.Model.APIKeyEnv);
  for (const auto& [name, profile] : cfg.Models.Profiles) addName(names, profile.APIKeyEnv);
  for (const auto& srv : EffectiveMCPServers(&cfg)) {
    addName(names, srv.BearerEnv);
    if (!srv.Headers) continue;
    for (const auto& [header, value] : *srv.Headers) {
      std::string v = base::Trim(value);
      // A header value of "env:FOO" adds FOO; a bare "env:" leaves an empty name, which addName
      // drops.
      if (v.size() > 3 && v.starts_with("env:")) addName(names, v.substr(4));
    }
  }
  return names;
}

// The order of the loads is the precedence, because a non-empty variable is not overwritten: the
// process environment, then the configuration directory, then ./.env, then ./.zumira/.env.
void loadZumiraDotEnv(const std::string& dir, const Config& cfg) {
  loadEnvFile(DotEnvPath(dir), nullptr);
  if (auto wd = platform::WorkingDir()) {
    // The working directory is anybody's (a cloned repository): its files may only supply the
    // variables the configuration reads, never ones that steer this program or its children, and
    // never the order service's token, which would place orders in someone else's account.
    std::set<std::string> names = configuredEnvNames(cfg);
    // Erased after all names are gathered, so the token's name is excluded even when a profile or
    // an "env:" header also uses it.
    names.erase(ZumiraOrderBearerEnv(&cfg));
    loadEnvFile(DotEnvPath(*wd), &names);
    loadEnvFile(DotEnvPath(platform::Join(*wd, ".zumira")), &names);
  }
}

}  // namespace zumira::config
