/*
 * Builds commands as function objects whose types the loop can recognise inside a Cmd.
 */
#include "term/msg.h"

#include <thread>

namespace zumira::term {

Msg TickCmd::operator()() const {
  std::this_thread::sleep_for(after);
  // Without fn the result is an empty Msg.
  return fn ? fn(TimerClock::now()) : Msg{};
}

Cmd Batch(std::vector<Cmd> cmds) {
  std::vector<Cmd> kept;
  for (auto& c : cmds) {
    if (c) kept.push_back(std::move(c));
  }
  if (kept.empty()) return {};
  // A single command needs no BatchCmd around it.
  if (kept.size() == 1) return std::move(kept.front());
  return BatchCmd{std::move(kept)};
}

Cmd Tick(TimerClock::duration after, std::function<Msg(TimerClock::time_point)> fn) {
  return TickCmd{after, std::move(fn)};
}

Cmd Quit() { return QuitCmd{}; }

Cmd Suspend() { return SuspendCmd{}; }

}  // namespace zumira::term
