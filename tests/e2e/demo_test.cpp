// scripts/demo.sh as a user runs it: the chat (here a one-shot run) against a private order
// sandbox whose token never shows on a command line, and the user's ~/.zumira left as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "e2e.h"

namespace zumira::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// Every file under dir with its contents.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    out[e.path().string()] = e.is_regular_file() ? testing::ReadFileOrEmpty(e.path()) : "<dir>";
  }
  return out;
}

// The argument lists of the running children of `parent` that run `program`.
std::vector<std::vector<std::string>> ChildArgs(pid_t parent, const std::string& program) {
  std::vector<std::vector<std::string>> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string stat = testing::ReadFileOrEmpty(e.path() / "stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos || std::atoi(stat.c_str() + paren + 4) != parent) continue;
    std::string cmdline = testing::ReadFileOrEmpty(e.path() / "cmdline");
    std::vector<std::string> args;
    for (size_t at = 0; at < cmdline.size();) {
      size_t end = cmdline.find('\0', at);
      if (end == std::string::npos) end = cmdline.size();
      args.push_back(cmdline.substr(at, end - at));
      at = end + 1;
    }
    if (!args.empty() && fs::path(args[0]).filename() == program) out.push_back(std::move(args));
  }
  return out;
}

TEST(Demo, TokenOffTheCommandLineAndHomeUntouched) {
  Home home;
  fakes::ChatFake model;
  home.WriteConfig(ProfileConfig(model.BaseURL()));
  testing::WriteFileOrDie(home.dir.Sub(".zumira/.env"), "ZUMIRA_MCP_ORDER_TOKEN=stale-token\n");
  auto before = Snapshot(home.dir.Sub(".zumira"));
  // A slow answer keeps the sandbox running while it is looked at.
  model.Push(fakes::Reply::SSE({fakes::ContentEvent("演示"), fakes::ContentEvent("完成")})
                 .Delay(std::chrono::milliseconds(700)));

  testing::RunOptions opts;
  opts.home = home.dir.path();
  opts.env = {{"ZUMIRA_BUILD_DIR", ZUMIRA_BUILD_DIR}, {"E2E_API_KEY", kApiKey}};
  opts.timeout = std::chrono::seconds(60);
  std::vector<std::vector<std::string>> sandboxes;
  std::atomic<bool> done{false};
  std::thread watcher;
  opts.on_start = [&](pid_t demo) {
    watcher = std::thread([&, demo] {
      while (!done && sandboxes.empty()) {
        sandboxes = ChildArgs(demo, "order-sandbox");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  };
  auto r = testing::Run("/bin/bash", {ZUMIRA_TESTS_DIR "/../scripts/demo.sh", "-p", "你好"}, opts);
  done = true;
  watcher.join();

  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "演示完成\n");
  ASSERT_EQ(sandboxes.size(), 1u) << "the sandbox was not seen running";
  EXPECT_THAT(sandboxes[0], Not(::testing::Contains("--token")));
  EXPECT_THAT(sandboxes[0], ::testing::Contains("--token-file"));
  // The run was logged in with the sandbox's token, not the stale one of ~/.zumira/.env.
  auto requests = model.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0].body, HasSubstr("queryShopList"));
  EXPECT_EQ(Snapshot(home.dir.Sub(".zumira")), before);
}

}  // namespace
}  // namespace zumira::e2e
