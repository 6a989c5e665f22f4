/*
 * Contexts are handles to shared states linked from parent to child; finishing one passes its
 * error on to the children it has recorded. No timer runs: a deadline takes effect when Done, Err,
 * WaitUntil or the making of a child calls Check. A child also copies the earlier deadline, so it
 * can expire without hearing from its parent.
 */
#include "base/context.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace zumira::base {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool background = false;
  std::optional<Error> err;
  std::optional<Clock::time_point> deadline;
  std::vector<std::weak_ptr<State>> children;

  // Marks this state and its descendants done with err (first cause wins).
  void Finish(const Error& cause) {
    std::vector<std::weak_ptr<State>> kids;
    {
      std::lock_guard lock(mu);
      if (err) return;
      err = cause;
      // Taking the list out lets the children be finished after mu is released, so no two state
      // locks are held at once.
      kids.swap(children);
    }
    cv.notify_all();
    for (auto& w : kids) {
      if (auto k = w.lock()) k->Finish(cause);
    }
  }

  // Checks the deadline lazily; returns the error if done.
  std::optional<Error> Check() {
    bool expired = false;
    {
      std::lock_guard lock(mu);
      if (err) return err;
      expired = deadline && Clock::now() >= *deadline;
    }
    // Finish locks mu itself, so the lock above must be gone by now. err is then read again,
    // because a cancel may have come first and its cause stands.
    if (expired) Finish(ErrDeadlineExceeded());
    std::lock_guard lock(mu);
    return err;
  }
};

Context Context::Background() {
  static const std::shared_ptr<State> bg = [] {
    auto s = std::make_shared<State>();
    s->background = true;
    return s;
  }();
  return Context(bg);
}

std::pair<Context, CancelFunc> Context::WithDeadline(const Context& parent, Clock::time_point deadline) {
  auto child = std::make_shared<State>();
  auto pd = parent.Deadline();
  // The earlier deadline wins: a parent due in 2 s and a request for 5 s give 2 s.
  child->deadline = pd && *pd < deadline ? *pd : deadline;
  // The background state never finishes, so its children are not recorded; otherwise its list
  // would grow for the life of the process.
  if (!parent.state_->background) {
    auto perr = parent.state_->Check();
    if (perr) {
      child->err = perr;
    } else {
      std::lock_guard lock(parent.state_->mu);
      auto& kids = parent.state_->children;
      // Clearing out dead entries on each insert keeps a long-lived parent's list from piling up.
      std::erase_if(kids, [](const std::weak_ptr<State>& w) { return w.expired(); });
      kids.push_back(child);
    }
  }
  // Held weakly, so a stored cancel function does not keep the state alive, and calling it after
  // the state is gone does nothing.
  std::weak_ptr<State> weak = child;
  CancelFunc cancel = [weak] {
    if (auto s = weak.lock()) s->Finish(ErrCanceled());
  };
  return {Context(child), cancel};
}

std::pair<Context, CancelFunc> Context::WithCancel(const Context& parent) {
  auto [ctx, cancel] = WithDeadline(parent, Clock::time_point::max());
  // A deadline still at max means the parent had none, and Deadline() must then report nothing.
  if (ctx.state_->deadline == Clock::time_point::max()) ctx.state_->deadline.reset();
  return {ctx, cancel};
}

std::pair<Context, CancelFunc> Context::WithTimeout(const Context& parent, Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

bool Context::Done() const { return state_->Check().has_value(); }

std::optional<Error> Context::Err() const { return state_->Check(); }

std::optional<Clock::time_point> Context::Deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

bool Context::WaitUntil(Clock::time_point until) const {
  State& s = *state_;
  while (true) {
    if (s.Check()) return true;
    auto now = Clock::now();
    if (now >= until) return false;
    std::unique_lock lock(s.mu);
    // Looked at again under the lock, since the notify of a Finish between Check and here would be
    // missed.
    if (s.err) return true;
    auto wake = until;
    // Expiry by itself notifies nobody, so the wait ends at the deadline and the next Check turns
    // it into an error.
    if (s.deadline && *s.deadline < wake) wake = *s.deadline;
    s.cv.wait_until(lock, wake);
  }
}

}  // namespace zumira::base
