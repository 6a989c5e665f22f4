// Runs a program in a tmux pane of its own server (a private socket, no configuration file) and
// reads its screen: keys and raw bytes in, capture-pane out, bounded waits, resize, the pane's
// exit status. The server is killed when the object goes, whatever happened before.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "testing/support.h"

namespace zumira::chat {

struct PaneOptions {
  int width = 100;
  int height = 30;
  // The whole environment of the program (nothing else is inherited).
  std::map<std::string, std::string> env;
  std::string cwd;  // default: the temporary directory of the driver
};

// Single-quoted for sh.
inline std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

class Tmux {
 public:
  using ms = std::chrono::milliseconds;

  // Starts `argv` in a new detached session of the given size. The pane stays after the program
  // ends, so that its last screen and exit status can be read. started() tells whether it worked.
  Tmux(const std::vector<std::string>& argv, const PaneOptions& opts) {
    static std::atomic<int> counter{0};
    socket_ = "zumira-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    std::string script = dir_.Sub("run.sh");
    std::string text =
        "#!/bin/sh\ncd " + ShellQuote(opts.cwd.empty() ? dir_.path() : opts.cwd) + " || exit 97\n/usr/bin/env -i";
    for (const auto& [k, v] : opts.env) text += " " + ShellQuote(k + "=" + v);
    for (const auto& a : argv) text += " " + ShellQuote(a);
    // tmux does not always reap a pane's process (a dead pane may never show its status), so the
    // status is also left in a file.
    std::string status = ShellQuote(dir_.Sub("exit-status"));
    text += "\nst=$?\necho $st > " + status + ".tmp && mv " + status + ".tmp " + status + "\nexit $st\n";
    testing::WriteFileOrDie(script, text);
    ::chmod(script.c_str(), 0700);
    auto r = Cmd({"set-option", "-g", "remain-on-exit", "on", ";", "new-session", "-d", "-s", "main", "-x",
                  std::to_string(opts.width), "-y", std::to_string(opts.height), script});
    started_ = r.exit_code == 0;
    start_error_ = r.err;
  }

  ~Tmux() { Cmd({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  bool started() const { return started_; }
  const std::string& start_error() const { return start_error_; }
  const std::string& dir() const { return dir_.path(); }

  // Key names as tmux knows them ("Enter", "Escape", "C-c", "Up", "BTab", …).
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"send-keys", "-t", "main"};
    args.insert(args.end(), keys.begin(), keys.end());
    Cmd(args);
  }
  // Text typed as it is.
  void Type(const std::string& text) { Cmd({"send-keys", "-t", "main", "-l", text}); }
  // Bytes written to the program's terminal as they are (escape sequences included).
  void Raw(std::string_view bytes) {
    std::vector<std::string> args{"send-keys", "-t", "main", "-H"};
    for (unsigned char c : bytes) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", c);
      args.push_back(hex);
    }
    Cmd(args);
  }

  // The visible screen, lines without trailing blanks; with escapes, colours and attributes too.
  std::string Capture(bool escapes = false) {
    std::vector<std::string> args{"capture-pane", "-p", "-t", "main"};
    if (escapes) args.push_back("-e");
    return Cmd(args).out;
  }
  std::vector<std::string> Lines(bool escapes = false) { return base::Split(Capture(escapes), "\n"); }

  // Polls the screen every 50 ms until it holds `text` (or, with gone, no longer holds it);
  // false when the time runs out. last() is the screen seen last.
  bool WaitFor(std::string_view text, ms limit = ms(8000), bool gone = false) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      last_ = Capture();
      if ((last_.find(text) != std::string::npos) != gone) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(ms(50));
    }
  }
  bool WaitGone(std::string_view text, ms limit = ms(8000)) { return WaitFor(text, limit, true); }
  const std::string& last() const { return last_; }

  void Resize(int width, int height) {
    Cmd({"resize-window", "-t", "main", "-x", std::to_string(width), "-y", std::to_string(height)});
  }

  bool Dead() { return Format("#{pane_dead}") == "1" || !testing::ReadFileOrEmpty(dir_.Sub("exit-status")).empty(); }
  // The exit status once the program ended (a signal gives 128 + its number), waiting at most
  // `limit`; -1 while it runs.
  int WaitExit(ms limit = ms(8000)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      std::string st = testing::ReadFileOrEmpty(dir_.Sub("exit-status"));
      if (!st.empty()) return std::atoi(st.c_str());
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(ms(50));
    }
  }

  // Copies everything the program writes from now on to a file (pipe-pane -o); "" stops it.
  void PipeTo(const std::string& path) {
    if (path.empty()) {
      Cmd({"pipe-pane", "-t", "main"});
    } else {
      Cmd({"pipe-pane", "-o", "-t", "main", "cat >> " + ShellQuote(path)});
    }
  }

  std::string Format(const std::string& fmt) {
    std::string out = Cmd({"display-message", "-p", "-t", "main", fmt}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  testing::RunResult Cmd(std::vector<std::string> args) {
    args.insert(args.begin(), {"-L", socket_, "-f", "/dev/null"});
    testing::RunOptions opts;
    opts.home = dir_.path();
    opts.env = {{"LANG", "C.UTF-8"}, {"TMUX", ""}, {"TERM", "xterm-256color"}};
    opts.timeout = ms(10000);
    return testing::Run("/usr/bin/tmux", args, opts);
  }

 private:
  testing::TempDir dir_;
  std::string socket_;
  bool started_ = false;
  std::string start_error_;
  std::string last_;
};

}  // namespace zumira::chat
