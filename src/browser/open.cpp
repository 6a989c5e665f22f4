#include "browser/open.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/environ.h"
#include "base/format.h"
#include "base/strings.h"
#include "platform/spawn.h"

namespace zumira::browser {
namespace {

std::string HandlerProgram() {
  std::string browser = base::Trim(base::Getenv("BROWSER"));
  return browser.empty() ? "xdg-open" : browser;
}

}  // namespace

base::Status Open(const std::string& url) { return Open(url, nullptr); }

base::Status Open(const std::string& url, std::function<void(const base::Error&)> on_failure) {
  // Standard streams on /dev/null; the own process group keeps an interrupt meant for this
  // program away from the browser.
  auto pid = platform::Spawn({.program = HandlerProgram(), .args = {url}, .extra_env = {}}, platform::ChildStreams{});
  if (!pid) return base::Fail(pid.error());
  std::thread([pid = *pid, on_failure = std::move(on_failure)] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!on_failure) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      on_failure(base::Error(base::Format("exit status %d", WEXITSTATUS(status))));
    } else if (WIFSIGNALED(status)) {
      on_failure(base::Error(base::Format("signal: %s", ::strsignal(WTERMSIG(status)))));
    }
  }).detach();
  return base::Ok();
}

}  // namespace zumira::browser
