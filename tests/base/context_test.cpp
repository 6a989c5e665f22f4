/*
 * Builds small trees of contexts, ends one by cancelling it or letting its time run out, and reads
 * the effect back through Done, Err and WaitFor.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace zumira::base {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundIsNeverDone) {
  Context bg = Context::Background();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Err().has_value());
  EXPECT_FALSE(bg.WaitFor(5ms));
}

TEST(Context, CancelPropagatesToChildrenAndWakesWaiters) {
  auto [parent, cancel] = Context::WithCancel(Context::Background());
  auto [child, child_cancel] = Context::WithTimeout(parent, 1h);
  // The cancel runs on a second thread while this one blocks in WaitFor, so the child has to be
  // woken through its parent, long before its own hour is up.
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  auto start = Clock::now();
  EXPECT_TRUE(child.WaitFor(10s));
  // The cancel comes after about 20 ms, so 5 s separates a real wake-up from a wait that used up
  // its 10 s.
  EXPECT_LT(Clock::now() - start, 5s);
  t.join();
  ASSERT_TRUE(child.Err());
  EXPECT_TRUE(Is(*child.Err(), ErrCanceled()));
  child_cancel();  // harmless after the fact
  EXPECT_TRUE(Is(*parent.Err(), ErrCanceled()));
}

TEST(Context, DeadlinePassesAndIsInherited) {
  auto [parent, cancel] = Context::WithTimeout(Context::Background(), 30ms);
  auto [child, child_cancel] = Context::WithTimeout(parent, 1h);
  ASSERT_TRUE(child.Deadline());
  // The child asks for an hour but gets its parent's 30 ms deadline: the earlier one wins.
  EXPECT_EQ(*child.Deadline(), *parent.Deadline());
  EXPECT_TRUE(child.WaitFor(5s));
  EXPECT_TRUE(Is(*child.Err(), ErrDeadlineExceeded()));
  EXPECT_TRUE(Is(*parent.Err(), ErrDeadlineExceeded()));
}

TEST(Context, ChildOfDoneParentStartsDone) {
  auto [parent, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto [child, child_cancel] = Context::WithCancel(parent);
  EXPECT_TRUE(child.Done());
  auto [sibling, sibling_cancel] = Context::WithCancel(Context::Background());
  EXPECT_FALSE(sibling.Done()) << "cancelling one tree leaves others alone";
}

}  // namespace
}  // namespace zumira::base
