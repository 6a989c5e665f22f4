// A thousand open/list/close cycles leave no descriptor, thread or child process behind.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "fakes/mcp_http_fake.h"
#include "mcpbridge/session.h"
#include "mcpbridge/test_env.h"

namespace zumira::mcpbridge {
namespace {

// Skips names that begin with a dot, which drops "." and "..". For /proc/self/fd the count
// includes the descriptor opened for the listing itself; that adds the same one to each
// measurement and cancels out. A directory that cannot be opened counts as 0.
size_t CountEntries(const char* dir) {
  size_t n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// Processes whose parent is this one, zombies included.
size_t CountChildren() {
  size_t n = 0;
  std::string me = std::to_string(::getpid());
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      // Only entries of /proc with numeric names are processes.
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string line;
      std::getline(stat, line);
      // The process name stands in parentheses and may itself contain blanks or ")", so the fields
      // are taken after the last one. From "123 (a) b) S 77" the rest is "S 77": state S, parent
      // 77.
      size_t close = line.rfind(')');
      // A process may end between the listing and the read, which leaves an empty line.
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      std::string state, ppid;
      rest >> state >> ppid;
      n += ppid == me;
    }
    ::closedir(d);
  }
  return n;
}

struct Usage {
  size_t fds, threads, children;
  bool operator==(const Usage&) const = default;
};

Usage Now() { return {CountEntries("/proc/self/fd"), CountEntries("/proc/self/task"), CountChildren()}; }

// Waits briefly for connections that the server is still closing.
Usage Settled(const Usage& want) {
  Usage u = Now();
  // At most 100 waits of 30 ms, about 3 seconds. If the numbers still differ, the last measurement
  // is returned and the comparison reports which one is off.
  for (int i = 0; i < 100 && !(u == want); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    u = Now();
  }
  return u;
}

void ExpectSame(const Usage& before, const Usage& after) {
  EXPECT_EQ(after.fds, before.fds) << "descriptors";
  EXPECT_EQ(after.threads, before.threads) << "threads";
  EXPECT_EQ(after.children, before.children) << "child processes";
}

constexpr int kCycles = 1000;

TEST(Leaks, StdioCycles) {
  auto srv = testenv::StdioFake("ok");
  // ASSERT leaves only this lambda, not the test, so the loop below has to ask HasFatalFailure to
  // stop after a failed cycle.
  auto one = [&] {
    auto sess = OpenToolSession(base::Context::Background(), srv);
    ASSERT_TRUE(sess) << sess.error().message();
    ASSERT_TRUE(sess->ListTools(base::Context::Background()));
    ASSERT_TRUE(sess->Close());
  };
  one();  // first use opens lasting things (the call log)
  Usage before = Now();
  for (int i = 0; i < kCycles && !::testing::Test::HasFatalFailure(); ++i) one();
  ExpectSame(before, Settled(before));
}

TEST(Leaks, HTTPCycles) {
  // The server hands out a session id, so each close has to send a DELETE, which the last check
  // counts.
  fakes::McpHttpFake fake(fakes::ScriptedMcp(fakes::McpScript().Session("leak")));
  auto srv = testenv::HTTPServer(fake.URL());
  auto one = [&] {
    auto sess = OpenToolSession(base::Context::Background(), srv);
    ASSERT_TRUE(sess) << sess.error().message();
    ASSERT_TRUE(sess->ListTools(base::Context::Background()));
    ASSERT_TRUE(sess->Close());
  };
  one();
  Usage before = Settled(Now());
  for (int i = 0; i < kCycles && !::testing::Test::HasFatalFailure(); ++i) one();
  ExpectSame(before, Settled(before));
  // One more than kCycles because of the warm-up call: 1000 + 1 = 1001.
  EXPECT_EQ(fake.Requests("DELETE").size(), static_cast<size_t>(kCycles + 1));
}

}  // namespace
}  // namespace zumira::mcpbridge
