#include "browser/open.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "base/environ.h"
#include "base/format.h"
#include "base/strings.h"
#include "platform/spawn.h"

namespace zumira::browser {
namespace {

// The word with "%s" replaced by the URL and "%%" by "%"; sets used when a "%s" was there.
std::string Substitute(std::string_view word, const std::string& url, bool& used) {
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%' && i + 1 < word.size() && (word[i + 1] == 's' || word[i + 1] == '%')) {
      if (word[i + 1] == 's') {
        out += url;
        used = true;
      } else {
        out += '%';
      }
      ++i;
      continue;
    }
    out += word[i];
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> BrowserCommands(std::string_view browser, const std::string& url) {
  std::vector<std::vector<std::string>> out;
  for (const auto& entry : base::Split(browser, ":")) {
    bool used = false;
    std::vector<std::string> words;
    for (const auto& w : base::Fields(entry)) words.push_back(Substitute(w, url, used));
    if (words.empty()) continue;
    if (!used) words.push_back(url);
    out.push_back(std::move(words));
  }
  if (out.empty()) out.push_back({"xdg-open", url});
  return out;
}

const std::vector<std::string>& browserInheritedEnv() {
  static const std::vector<std::string> names{
      "HOME", "LOGNAME", "PATH", "SHELL", "TERM", "USER", "LANG", "LANGUAGE", "LC_*", "TMPDIR",
      "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_*", "DBUS_SESSION_BUS_ADDRESS", "DESKTOP_SESSION",
      "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "WSL_DISTRO_NAME", "WSL_INTEROP"};
  return names;
}

base::Status Open(const std::string& url) { return Open(url, nullptr); }

base::Status Open(const std::string& url, std::function<void(const base::Error&)> on_failure) {
  std::optional<base::Error> first_error;
  for (auto& words : BrowserCommands(base::Getenv("BROWSER"), url)) {
    platform::SpawnOptions launch{.program = words.front(),
                                  .args = std::vector<std::string>(words.begin() + 1, words.end()),
                                  .extra_env = {},
                                  .inherit = browserInheritedEnv()};
    // Standard streams on /dev/null; the own process group keeps an interrupt meant for this
    // program away from the browser.
    auto pid = platform::Spawn(launch, platform::ChildStreams{});
    if (!pid) {
      if (!first_error) first_error = pid.error();
      continue;
    }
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
  return base::Fail(*first_error);
}

}  // namespace zumira::browser
