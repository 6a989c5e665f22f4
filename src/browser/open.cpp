/*
 * Turns $BROWSER into argument lists, tries them in order and starts the first program that is
 * there and can be spawned. A missing program or a failed spawn moves the loop on, and only the
 * first such error is kept for the caller. Once a child runs, Open returns and a detached thread
 * waits for it, so a later failure can reach only on_failure and no further command is tried.
 */
#include "browser/open.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // One pass, so neither the URL's own percent signs nor a "%" just produced is read again: "%%s"
  // gives "%s", not the URL. A "%" before any other character, or at the end, stays as it is.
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

// Why program cannot be started when it is plainly not there (not on PATH, or no such file);
// nothing when starting it is worth a try.
std::optional<base::Error> missing(const std::string& program) {
  auto absent = [&] { return base::Error("无法打开浏览器：未找到 " + program); };
  auto found = [](const std::string& path) {
    struct stat st {};
    // A directory can pass the X_OK test too, so only a regular file counts as the program.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string::npos) {
    // Other errors, such as a directory that may not be searched, do not prove the file absent and
    // are left to the spawn.
    if (::access(program.c_str(), F_OK) != 0 && (errno == ENOENT || errno == ENOTDIR)) return absent();
    return std::nullopt;
  }
  for (const auto& dir : base::Split(base::Getenv("PATH"), ":")) {
    if (found((dir.empty() ? "." : dir) + "/" + program)) return std::nullopt;
  }
  return absent();
}

// A browser that started and then failed, in the user's words.
std::optional<base::Error> exitFailure(const std::string& program, int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return base::Error(base::Format("无法打开浏览器：%s 退出，状态 %d", program, WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) {
    return base::Error(base::Format("无法打开浏览器：%s 被信号终止（%s）", program, ::strsignal(WTERMSIG(status))));
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::vector<std::string>> BrowserCommands(std::string_view browser, const std::string& url) {
  std::vector<std::vector<std::string>> out;
  for (const auto& entry : base::Split(browser, ":")) {
    // One flag for the whole entry: Substitute sets it and never clears it, so a "%s" in any word
    // keeps the URL from being added again at the end.
    bool used = false;
    std::vector<std::string> words;
    // The entry is split before the URL goes in, so a URL with spaces stays within one argument.
    for (const auto& w : base::Fields(entry)) words.push_back(Substitute(w, url, used));
    if (words.empty()) continue;
    if (!used) words.push_back(url);
    out.push_back(std::move(words));
  }
  if (out.empty()) out.push_back({"xdg-open", url});
  return out;
}

const std::vector<std::string>& browserInheritedEnv() {
  static const std::vector<std::string> names{"HOME",
                                              "LOGNAME",
                                              "PATH",
                                              "SHELL",
                                              "TERM",
                                              "USER",
                                              "LANG",
                                              "LANGUAGE",
                                              "LC_*",
                                              "TMPDIR",
                                              "DISPLAY",
                                              "WAYLAND_DISPLAY",
                                              "XAUTHORITY",
                                              "XDG_*",
                                              "DBUS_SESSION_BUS_ADDRESS",
                                              "DESKTOP_SESSION",
                                              "GNOME_DESKTOP_SESSION_ID",
                                              "KDE_FULL_SESSION",
                                              "KDE_SESSION_VERSION",
                                              "WSL_DISTRO_NAME",
                                              "WSL_INTEROP"};
  return names;
}

base::Status Open(const std::string& url) { return Open(url, nullptr); }

base::Status Open(const std::string& url, std::function<void(const base::Error&)> on_failure) {
  std::optional<base::Error> first_error;
  for (auto& words : BrowserCommands(base::Getenv("BROWSER"), url)) {
    const std::string program = words.front();
    if (auto why = missing(program)) {
      if (!first_error) first_error = *why;
      continue;
    }
    platform::SpawnOptions launch{.program = program,
                                  .args = std::vector<std::string>(words.begin() + 1, words.end()),
                                  .extra_env = {},
                                  .inherit = browserInheritedEnv()};
    // Standard streams on /dev/null; the own process group keeps an interrupt meant for this
    // program away from the browser.
    auto pid = platform::Spawn(launch, platform::ChildStreams{});
    if (!pid) {
      if (!first_error) first_error = base::MakeError("无法打开浏览器：无法启动 %s（%w）", program, pid.error());
      continue;
    }
    // The thread owns copies of what it uses, since Open may have returned long before the child
    // ends. Moving on_failure inside the loop is fine because the return below ends the loop.
    std::thread([pid = *pid, program, on_failure = std::move(on_failure)] {
      int status = 0;
      // A wait that fails for another reason leaves status at 0, which exitFailure takes as a
      // normal end. The wait comes before the handler test, so the child is reaped without a
      // handler too.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (!on_failure) return;
      if (auto why = exitFailure(program, status)) on_failure(*why);
    }).detach();
    return base::Ok();
  }
  // first_error is set by now: the command list is never empty, and each pass that did not return
  // stored an error or kept an earlier one.
  return base::Fail(*first_error);
}

}  // namespace zumira::browser
