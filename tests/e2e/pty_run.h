// Runs the built binary on a pseudo-terminal of a given size and collects what it writes there.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "e2e.h"

namespace zumira::e2e {

struct PtyResult {
  int exit_code = -1;  // -1 when it did not end by itself within the time limit
  std::string out;     // everything written to the terminal, line ends as "\r\n"
};

inline PtyResult RunOnPty(const Home& home, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, int cols, int rows = 40) {
  using namespace std::chrono_literals;
  std::vector<std::string> argv_s{ZUMIRA_BINARY};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s{"PATH=/usr/bin:/bin", "TERM=xterm-256color", "HOME=" + home.dir.path(),
                                 "ZUMIRA_AMBIGUOUS_WIDTH=wide", std::string("E2E_API_KEY=") + kApiKey};
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  for (const auto& [k, v] : home.base_env) env_s.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  PtyResult result;
  int master = -1;
  winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) return result;
  int status = 0;
  bool exited = false;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        result.out.append(buf, static_cast<size_t>(n));
      } else if (exited) {
        break;  // drained
      }
    } else if (exited) {
      break;
    }
    if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
  }
  if (!exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(master);
  if (exited && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace zumira::e2e
