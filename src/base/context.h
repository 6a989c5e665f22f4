// Context: cancellation and deadline handed to all network and sub-process work.
// A child is done when it is cancelled, its deadline passes, or its parent is done.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"

namespace zumira::base {

using Clock = std::chrono::steady_clock;
using CancelFunc = std::function<void()>;

class Context {
 public:
  // A context that is never cancelled and has no deadline.
  static Context Background();
  static std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  static std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline);
  static std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout);

  Context() : Context(Background()) {}

  bool Done() const;
  // ErrCanceled or ErrDeadlineExceeded once done, nothing before.
  std::optional<Error> Err() const;
  std::optional<Clock::time_point> Deadline() const;
  // Blocks until the context is done or `until` passes; returns Done().
  bool WaitUntil(Clock::time_point until) const;
  bool WaitFor(Clock::duration d) const { return WaitUntil(Clock::now() + d); }

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace zumira::base
