/*
 * Prepares a child's environment, streams and signal state, then starts it with posix_spawnp.
 * Spawn copies this process's environment, narrows it with FilterEnviron when a list is given, and
 * only then merges extra_env, so the extra entries are not subject to the list. It leaves the
 * descriptors in ChildStreams open in this process; closing them is up to the caller.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "base/environ.h"
#include "base/format.h"

namespace zumira::platform {
namespace {

std::string_view EnvName(std::string_view entry) {
  size_t eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

void AddStream(posix_spawn_file_actions_t& fa, int from, int to, int null_mode) {
  if (from >= 0) {
    // The duplicate does not inherit close-on-exec, so a close-on-exec pipe end reaches the
    // program just as its standard stream.
    posix_spawn_file_actions_adddup2(&fa, from, to);
  } else {
    posix_spawn_file_actions_addopen(&fa, to, "/dev/null", null_mode, 0);
  }
}

}  // namespace

std::vector<std::string> MergeEnviron(const std::vector<std::string>& base, const std::vector<std::string>& extra) {
  std::vector<const std::string*> all;
  all.reserve(base.size() + extra.size());
  for (const auto& e : base) all.push_back(&e);
  for (const auto& e : extra) all.push_back(&e);
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  // Walking backwards makes the last entry for a name the first one seen. A=1, B=2 with extra A=3
  // collects A=3, B=2, and the reversal gives B=2, A=3.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (!seen.insert(EnvName(**it)).second) continue;
    out.push_back(**it);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<std::string> FilterEnviron(const std::vector<std::string>& env, const std::vector<std::string>& allowed) {
  std::vector<std::string> out;
  for (const auto& entry : env) {
    std::string_view name = EnvName(entry);
    for (std::string_view a : allowed) {
      bool prefix = a.ends_with('*');
      // "LC_*" admits LC_ALL, and "*" alone admits every variable. The break below keeps an entry
      // matched by two patterns from being added twice.
      if (prefix ? name.starts_with(a.substr(0, a.size() - 1)) : name == a) {
        out.push_back(entry);
        break;
      }
    }
  }
  return out;
}

base::Result<pid_t> Spawn(const SpawnOptions& launch, const ChildStreams& streams) {
  std::vector<std::string> envs = base::Environ();
  if (launch.inherit) envs = FilterEnviron(envs, *launch.inherit);
  if (!launch.extra_env.empty()) envs = MergeEnviron(envs, launch.extra_env);

  // argv and envp only point into launch and envs, so neither may change or go away before
  // posix_spawnp returns.
  std::vector<char*> argv{const_cast<char*>(launch.program.c_str())};
  for (const auto& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  AddStream(fa, streams.in, 0, O_RDONLY);
  AddStream(fa, streams.out, 1, O_WRONLY);
  AddStream(fa, streams.err, 2, O_WRONLY);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals and the signal mask survive exec, so both are reset explicitly for the child.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 means a new group whose id is the child's pid, so signalling -pid reaches the whole
  // group.
  posix_spawnattr_setpgroup(&attr, 0);
  // The attributes set above take effect only when their flags are given here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, launch.program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number itself, so rc is used and not errno.
  if (rc != 0) {
    // Only a name without a slash is searched on PATH, so only then does ENOENT get the PATH
    // wording.
    if (rc == ENOENT && launch.program.find('/') == std::string::npos) {
      return base::Fail(base::Format("exec: %q: executable file not found in $PATH", launch.program));
    }
    return base::Fail(base::Format("fork/exec %s: %s", launch.program, std::strerror(rc)));
  }
  return pid;
}

}  // namespace zumira::platform
