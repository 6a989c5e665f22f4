// How the process ends and what a crash could leave: a hang-up or termination of the one-shot
// run and of commands takes the stdio tool servers and their children along, and the program
// runs with no core file limit to spill secrets into.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "e2e.h"
#include "processes.h"

namespace zumira::e2e {
namespace {

using ::testing::HasSubstr;

// A model profile and a stdio server that starts a child and never answers "initialize".
class EndingSignals : public SandboxSuite {
 protected:
  void SetUp() override {
    SandboxSuite::SetUp();
    if (HasFatalFailure()) return;
    home.UseSandbox(*sandbox_);
    std::string servers = StdioServerConfig("挂起", R"(["fork_hang",")" + record() + R"("])", "");
    std::string profile = ProfileConfig(fake.BaseURL());
    // Both objects merged: the profile's "models" and the server's "mcp".
    home.WriteConfig(profile.substr(0, profile.size() - 1) + "," + servers.substr(1));
  }
  std::string record() const { return home.dir.Sub("record"); }

  fakes::ChatFake fake;
  Home home;
};

TEST_F(EndingSignals, TakeTheStdioServerAndItsChildAlong) {
  struct Case {
    std::vector<std::string> args;
    int sig;
  } cases[] = {
      {{"-p", "来杯拿铁"}, SIGHUP},
      {{"-p", "来杯拿铁"}, SIGTERM},
      {{"mcp", "list"}, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " / " + ::strsignal(c.sig));
    std::filesystem::remove(record());
    std::vector<pid_t> pids;
    testing::RunOptions opts;
    opts.home = home.dir.path();
    opts.env = home.base_env;
    opts.env["E2E_API_KEY"] = kApiKey;
    opts.timeout = std::chrono::seconds(30);
    std::thread sender;
    opts.on_start = [&](pid_t zumira) {
      sender = std::thread([&, zumira] {
        pids = WaitForPids(record());
        ::kill(zumira, c.sig);
      });
    };
    auto r = testing::RunZumira(c.args, opts);
    sender.join();
    ASSERT_EQ(pids.size(), 2u) << "the server did not start: " << r.err;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, c.sig) << "the exit status still tells which signal ended the run";
    for (pid_t pid : pids) {
      EXPECT_TRUE(GoneWithin(pid, std::chrono::seconds(5))) << "pid " << pid << " survived";
      if (!Gone(pid)) ::kill(pid, SIGKILL);  // a process this test started
    }
  }
}

// "Max core file size" of a running process: its soft and hard limit as the kernel shows them.
std::string CoreLimits(pid_t pid) {
  std::istringstream in(testing::ReadFileOrEmpty("/proc/" + std::to_string(pid) + "/limits"));
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("Max core file size")) continue;
    std::istringstream fields(line.substr(std::string_view("Max core file size").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return soft + " " + hard;
  }
  return "";
}

// Whether pid runs the zumira binary (and no longer the test's fork before exec).
bool RunsZumira(pid_t pid) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return !ec && std::filesystem::equivalent(exe, ZUMIRA_BINARY, ec);
}

TEST(CoreFiles, TheProgramRunsWithACoreLimitOfZero) {
  // Core files allowed as far as this process may allow them, so the child would inherit that.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &saved), 0);
  struct rlimit allowed = saved;
  if (::geteuid() == 0) allowed.rlim_max = RLIM_INFINITY;
  allowed.rlim_cur = allowed.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &allowed), 0);
  if (allowed.rlim_cur == 0) GTEST_SKIP() << "core files are forbidden here already";

  // `mcp list` waits a second for a stdio server that never answers: time to look at it.
  Home home;
  home.WriteConfig(StdioServerConfig("沉默", R"(["silent_init"])", R"(,"timeout":1)"));
  std::string seen;
  std::thread watcher;
  testing::RunOptions opts;
  opts.home = home.dir.path();
  opts.timeout = std::chrono::seconds(20);
  opts.on_start = [&](pid_t zumira) {
    watcher = std::thread([&, zumira] {
      for (int i = 0; i < 400 && !Gone(zumira); ++i) {
        if (RunsZumira(zumira)) {
          seen = CoreLimits(zumira);
          if (seen == "0 0") return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  };
  auto r = testing::RunZumira({"mcp", "list"}, opts);
  watcher.join();
  ::setrlimit(RLIMIT_CORE, &saved);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(seen, "0 0") << "soft and hard core file size of the running program";
}

}  // namespace
}  // namespace zumira::e2e
