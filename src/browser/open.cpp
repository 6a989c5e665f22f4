#include "browser/open.h"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "base/environ.h"
#include "base/strings.h"
#include "platform/spawn.h"

namespace zumira::browser {
namespace {

std::string HandlerProgram() {
  std::string browser = base::Trim(base::Getenv("BROWSER"));
  return browser.empty() ? "xdg-open" : browser;
}

}  // namespace

base::Status Open(const std::string& url) {
  // Standard streams on /dev/null; the own process group keeps an interrupt meant for this
  // program away from the browser.
  auto pid = platform::Spawn({.program = HandlerProgram(), .args = {url}, .extra_env = {}}, platform::ChildStreams{});
  if (!pid) return base::Fail(pid.error());
  std::thread([pid = *pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return base::Ok();
}

}  // namespace zumira::browser
