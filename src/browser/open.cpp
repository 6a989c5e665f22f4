#include "browser/open.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "base/environ.h"
#include "base/format.h"
#include "base/strings.h"

namespace zumira::browser {
namespace {

std::string HandlerProgram() {
  std::string browser = base::Trim(base::Getenv("BROWSER"));
  return browser.empty() ? "xdg-open" : browser;
}

}  // namespace

base::Status Open(const std::string& url) {
  std::string program = HandlerProgram();
  std::vector<std::string> envs = base::Environ();
  std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Own process group, so an interrupt meant for this program leaves the browser alone; no
  // blocked signals and default SIGPIPE whatever this process does with them.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (rc == ENOENT && program.find('/') == std::string::npos) {
      return base::Fail(base::Format("exec: %q: executable file not found in $PATH", program));
    }
    return base::Fail(base::Format("fork/exec %s: %s", program, std::strerror(rc)));
  }
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return base::Ok();
}

}  // namespace zumira::browser
