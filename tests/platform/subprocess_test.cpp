// The sub-process layer: environment merging, descriptors, standard error, context ends, broken
// pipes, killing the process group and reaping.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/strings.h"
#include "platform/child_groups.h"
#include "platform/subprocess.h"

namespace zumira::platform {
namespace {

using base::Context;

// Each test starts a real command such as sh or sleep through Subprocess::Start and checks the
// texts and errors that come back from Read, Write and Wait. The helpers here turn Read's pieces
// into whole text or one line, and a poll of /proc tells whether a process has ended. Tests about
// grandchildren have the shell print the pid of its background sleep and read that line before
// anything is killed. The environment tests change this process's own variables, and the children
// inherit them at Start.
std::string ReadAll(Subprocess& p, const Context& ctx = Context::Background()) {
  std::string out;
  char buf[256];
  while (true) {
    auto n = p.Read(ctx, buf, sizeof buf);
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

// Gone, or a zombie waiting for a parent that is not us.
// The child's first line, through its line break; what came so far when its output ends first.
std::string ReadLine(Subprocess& p) {
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos) {
    // One byte at a time, so that nothing after the line break is taken from the pipe.
    auto n = p.Read(Context::Background(), &c, 1);
    if (!n || *n != 1) break;
    line += c;
  }
  return line;
}

bool Dead(pid_t pid) {
  // Up to 200 tries 10 ms apart, about two seconds, because a killed process does not vanish at
  // the moment the signal is sent.
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The command name stands in parentheses and may itself hold a ")" or spaces, so the last ")"
    // is the one to trust: in "12 (a) b) Z 1" the state letter is two characters after it.
    size_t close = line.rfind(')');
    if (close != std::string::npos && line.substr(close + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Subprocess, MergeEnviron) {
  struct Case {
    std::vector<std::string> base, extra, want;
  } cases[] = {
      {{"A=1", "B=2"}, {}, {"A=1", "B=2"}},
      {{"A=1", "B=2"}, {"A=3"}, {"B=2", "A=3"}},
      {{"A=1"}, {"B=x", "B=y"}, {"A=1", "B=y"}},
      {{"A=1", "A=2"}, {}, {"A=2"}},
      {{"PATH=/bin"}, {"EMPTY="}, {"PATH=/bin", "EMPTY="}},
  };
  // The last entry for a name wins and keeps its own place, so A=3 comes after B=2. This also
  // holds for duplicates within one list.
  for (const auto& c : cases) EXPECT_EQ(MergeEnviron(c.base, c.extra), c.want);
}

TEST(Subprocess, ExtraEnvironmentWins) {
  ::setenv("ZUMIRA_TEST_SUB", "inherited", 1);
  auto p = Subprocess::Start(
      Context::Background(),
      {"sh", {"-c", "echo \"$ZUMIRA_TEST_SUB|$ZUMIRA_TEST_NEW\""}, {"ZUMIRA_TEST_SUB=mine", "ZUMIRA_TEST_NEW=n"}});
  ::unsetenv("ZUMIRA_TEST_SUB");
  ASSERT_TRUE(p);
  EXPECT_EQ(ReadAll(**p), "mine|n\n");
}

TEST(Subprocess, ReadEndsPromptlyWithTheContextAndKills) {
  auto p = Subprocess::Start(Context::Background(), {"sleep", {"30"}, {}});
  ASSERT_TRUE(p);
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread canceller([c = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c();
  });
  auto start = std::chrono::steady_clock::now();
  char buf[16];
  auto n = (*p)->Read(ctx, buf, sizeof buf);
  auto took = std::chrono::steady_clock::now() - start;
  // Joined before the first ASSERT, which returns from the test on failure; destroying a thread
  // that is still joinable would end the whole program.
  canceller.join();
  ASSERT_FALSE(n);
  EXPECT_TRUE(base::Is(n.error(), base::ErrCanceled()));
  // The cancel comes after 100 ms, which leaves Read about 500 ms to notice it; the child itself
  // would stay silent for 30 seconds.
  EXPECT_LT(took, std::chrono::milliseconds(600));
  auto st = (*p)->Wait();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "signal: killed");
}

TEST(Subprocess, BoundContextEndsEveryRead) {
  auto [bound, cancel] = Context::WithTimeout(Context::Background(), std::chrono::milliseconds(100));
  auto p = Subprocess::Start(bound, {"sleep", {"30"}, {}});
  ASSERT_TRUE(p);
  char buf[16];
  // This read's own context never ends, so the deadline error can only come from the context given
  // to Start.
  auto n = (*p)->Read(Context::Background(), buf, sizeof buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), "context deadline exceeded");
}

TEST(Subprocess, BoundContextEndKillsAnIdleChild) {
  auto [bound, cancel] = Context::WithCancel(Context::Background());
  auto p = Subprocess::Start(bound, {"sleep", {"30"}, {}});
  ASSERT_TRUE(p);
  cancel();  // no read or write under way
  // Until Wait below collects it, the killed child may remain as a zombie, which Dead accepts.
  EXPECT_TRUE(Dead((*p)->pid())) << "killed within two seconds";
  auto st = (*p)->Wait();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "signal: killed");
  EXPECT_TRUE((*p)->killed());
}

TEST(Subprocess, WritingToAProcessThatEndedIsAnError) {
  auto p = Subprocess::Start(Context::Background(), {"true", {}, {}});
  ASSERT_TRUE(p);
  EXPECT_EQ(ReadAll(**p), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // 1 MiB is more than a Linux pipe holds by default (64 KiB), so the write cannot succeed just by
  // filling the buffer.
  std::string big(1 << 20, 'x');
  auto st = (*p)->Write(Context::Background(), big);
  ASSERT_FALSE(st);
  // Left at its default, SIGPIPE would end the test program here; the failure has to arrive as an
  // error value.
  EXPECT_EQ(st.error().message(), "write stdin: Broken pipe");
  EXPECT_TRUE((*p)->Wait());
}

TEST(Subprocess, KillReachesTheWholeGroupAndDestructionReaps) {
  pid_t child, grandchild;
  {
    auto p = Subprocess::Start(Context::Background(), {"sh", {"-c", "sleep 30 & echo $!; wait"}, {}});
    ASSERT_TRUE(p);
    child = (*p)->pid();
    std::string line = ReadLine(**p);
    ASSERT_FALSE(line.empty());
    grandchild = std::stoi(line);
  }
  // Signal 0 only probes, and it still succeeds on a zombie, so -1 means that the child was
  // collected and not merely killed.
  EXPECT_EQ(::kill(child, 0), -1) << "reaped by the destructor";
  EXPECT_TRUE(Dead(grandchild));
}

// What a SIGINT or SIGTERM handler runs: every live child's group is killed, grandchildren too.
TEST(Subprocess, KillChildGroupsReachesEveryLiveGroup) {
  // The ignored TERM is inherited by sleep, so a plain SIGTERM would leave both processes running.
  // Reading the pid first ensures that the trap is set and the grandchild exists before the kill.
  auto p = Subprocess::Start(Context::Background(), {"sh", {"-c", "trap '' TERM; sleep 30 & echo $!; wait"}, {}});
  ASSERT_TRUE(p);
  std::string line = ReadLine(**p);
  ASSERT_FALSE(line.empty());
  pid_t grandchild = std::stoi(line);
  KillChildGroups();
  auto st = (*p)->Wait();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "signal: killed");
  EXPECT_TRUE(Dead(grandchild));
}

TEST(Subprocess, InheritedEnvironmentCanBeLimited) {
  ::setenv("ZUMIRA_TEST_KEEP_A", "a", 1);
  ::setenv("ZUMIRA_TEST_DROP", "d", 1);
  // The list filters only inherited variables: a trailing * matches by prefix, DROP is missing and
  // expands to nothing, and NEW passes unlisted because it is given explicitly.
  SpawnOptions launch{"sh",
                      {"-c", "echo \"$ZUMIRA_TEST_KEEP_A|$ZUMIRA_TEST_DROP|$ZUMIRA_TEST_NEW\""},
                      {"ZUMIRA_TEST_NEW=n"},
                      std::vector<std::string>{"PATH", "ZUMIRA_TEST_KEEP_*"}};
  auto p = Subprocess::Start(Context::Background(), launch);
  ::unsetenv("ZUMIRA_TEST_KEEP_A");
  ::unsetenv("ZUMIRA_TEST_DROP");
  ASSERT_TRUE(p);
  EXPECT_EQ(ReadAll(**p), "a||n\n");
}

TEST(Subprocess, ExitStatusAndStartFailures) {
  auto p = Subprocess::Start(Context::Background(), {"sh", {"-c", "exit 7"}, {}});
  ASSERT_TRUE(p);
  auto st = (*p)->Wait();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "exit status 7");
  // A process can be collected only once, so a second Wait has to repeat the stored result.
  EXPECT_EQ((*p)->Wait().error().message(), "exit status 7");

  auto missing = Subprocess::Start(Context::Background(), {"zumira-missing-tool", {}, {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "exec: \"zumira-missing-tool\": executable file not found in $PATH");
  // A name with a slash is not searched for in PATH; executing a directory fails, and Start itself
  // reports that.
  auto dir = Subprocess::Start(Context::Background(), {"/tmp", {}, {}});
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().message(), "fork/exec /tmp: Permission denied");
}

}  // namespace
}  // namespace zumira::platform
