// Messages and commands of the program loop. A message is any copyable value, carried type-erased;
// a command is a function run on a background task whose return value comes back as a message.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zumira::term {

class Msg {
 public:
  Msg() = default;  // no message
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Msg>)
  Msg(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: implicit by design

  bool empty() const { return !value_.has_value(); }
  template <class T>
  const T* As() const {
    return std::any_cast<T>(&value_);
  }
  template <class T>
  T* As() {
    return std::any_cast<T>(&value_);
  }
  template <class T>
  bool Is() const {
    return As<T>() != nullptr;
  }

 private:
  std::any value_;
};

// Returns one message (or an empty Msg for none). An empty Cmd is no command.
using Cmd = std::function<Msg()>;

using TimerClock = std::chrono::steady_clock;

// The framework's own messages.
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};
// The process received SIGINT (the terminal's own Ctrl+C arrives as the key "ctrl+c").
struct InterruptMsg {};
struct QuitMsg {};
// Several commands to run at once; produced by Batch.
struct BatchMsg {
  std::vector<Cmd> cmds;
};

// Command objects the loop recognises and runs itself instead of on a background task. Called
// directly (outside a program) they behave as documented for Batch, Tick and Quit.
struct BatchCmd {
  std::vector<Cmd> cmds;
  Msg operator()() const { return BatchMsg{cmds}; }
};
struct TickCmd {
  TimerClock::duration after;
  std::function<Msg(TimerClock::time_point)> fn;
  Msg operator()() const;  // sleeps `after`, then returns fn(now)
};
struct QuitCmd {
  Msg operator()() const { return QuitMsg{}; }
};
// Stops the process as the shell's job control does (Ctrl+Z in a raw terminal), with the terminal
// restored meanwhile; the screen is drawn anew when the shell continues it. Called directly it
// does nothing.
struct SuspendCmd {
  Msg operator()() const { return {}; }
};

// Runs the commands concurrently; empty ones are left out. Empty when none is left.
Cmd Batch(std::vector<Cmd> cmds);
// Delivers fn(time) once `after` has passed. The loop keeps the timer itself (no thread sleeps).
Cmd Tick(TimerClock::duration after, std::function<Msg(TimerClock::time_point)> fn);
// Ends the program.
Cmd Quit();
// Suspends the program (see SuspendCmd).
Cmd Suspend();

}  // namespace zumira::term
