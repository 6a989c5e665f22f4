// Runs the built binary on a pseudo-terminal of a given size and collects what it writes there.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "e2e.h"

namespace zumira::e2e {

struct PtyResult {
  int exit_code = -1;  // -1 when it did not end by itself within the time limit
  std::string out;     // everything written to the terminal, line ends as "\r\n"
};

// What a run does with the bytes the program writes to its terminal; it returns the bytes the
// terminal answers (replies to queries), "" for none.
using PtyListener = std::function<std::string(std::string_view)>;

// Runs the built binary with args on a pseudo-terminal of cols x rows, with the test HOME, the
// API key and env, for at most 30 s; returns its exit code (-1 when it did not end by itself).
inline int DrivePty(const Home& home, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, int cols, int rows, const PtyListener& listen) {
  using namespace std::chrono_literals;
  std::vector<std::string> argv_s{ZUMIRA_BINARY};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s{"PATH=/usr/bin:/bin", "TERM=xterm-256color", "HOME=" + home.dir.path(),
                                 std::string("E2E_API_KEY=") + kApiKey};
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  for (const auto& [k, v] : home.base_env) env_s.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  int master = -1;
  winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) return -2;
  int status = 0;
  bool exited = false;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        std::string reply = listen(std::string_view(buf, static_cast<size_t>(n)));
        if (!reply.empty()) (void)::write(master, reply.data(), reply.size());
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
  return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A run that answers no query, with East Asian ambiguous characters taken as wide (as the
// terminal would say), collecting what it writes.
inline PtyResult RunOnPty(const Home& home, const std::vector<std::string>& args,
                          std::map<std::string, std::string> env, int cols, int rows = 40) {
  env.emplace("ZUMIRA_AMBIGUOUS_WIDTH", "wide");
  PtyResult result;
  result.exit_code = DrivePty(home, args, env, cols, rows, [&](std::string_view bytes) {
    result.out.append(bytes);
    return std::string();
  });
  return result;
}

}  // namespace zumira::e2e
