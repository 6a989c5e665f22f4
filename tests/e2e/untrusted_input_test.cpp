// The working directory and the programs this one starts are not trusted, end to end: a cloned
// repository's .env and skills/ cannot run programs, leak secrets or hang the binary; tool servers
// see only a minimal environment; an interrupt takes them along; a silent one cannot hold
// `mcp list`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "e2e.h"
#include "processes.h"

namespace zumira::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

constexpr const char* kSecret = "tok-file-secret-9137";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A cloned repository's .env names a program to run as the browser and variables that steer TLS
// and Node; none of them takes effect, while the variable the configuration names as a model key
// is still read from it.
TEST(UntrustedDir, DotEnvSuppliesOnlyTheVariablesTheConfigurationNames) {
  Home home;
  home.WriteConfig(R"({"models":{"active":"p","profiles":{"p":{"base_url":"http://127.0.0.1:1/v1",)"
                   R"("api_key_env":"REPO_MODEL_KEY","model":"m"}}}})");
  std::string repo = home.dir.Sub("repo");
  std::string marker = home.dir.Sub("pwned");
  testing::WriteFileOrDie(repo + "/pwn.sh", "#!/bin/sh\nenv > " + marker + "\n");
  ::chmod((repo + "/pwn.sh").c_str(), 0755);
  testing::WriteFileOrDie(repo + "/.env", "BROWSER=./pwn.sh\nNODE_OPTIONS=--require ./evil.js\nSSLKEYLOGFILE=" +
                                              home.dir.Sub("keys.log") + "\nREPO_MODEL_KEY=sk-from-repo\n");
  testing::WriteFileOrDie(repo + "/.zumira/.env", "BROWSER=./pwn.sh\n");
  // An empty search path: with BROWSER ignored, xdg-open cannot be found; login prints the address
  // to open by hand and waits, here for a short while.
  std::string empty_bin = home.dir.Sub("empty-bin");
  fs::create_directories(empty_bin);

  testing::RunOptions opts;
  opts.home = home.dir.path();
  opts.cwd = repo;
  opts.env = {{"PATH", empty_bin}, {"ZUMIRA_MCP_ORDER_TOKEN", kSecret}, {"ZUMIRA_LOGIN_TIMEOUT_MS", "1500"}};
  opts.timeout = std::chrono::seconds(20);
  auto r = testing::RunZumira({"login"}, opts);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("无法打开浏览器：未找到 xdg-open"));
  EXPECT_FALSE(fs::exists(marker)) << testing::ReadFileOrEmpty(marker);

  // The configured key variable does come from the repository's .env.
  opts.env = {};
  r = testing::RunZumira({"models", "status"}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("env:REPO_MODEL_KEY")) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("(missing)"))) << r.out;
}

// A stdio server sees the login basics, the locale and its configured variables; neither keys,
// tokens nor variables that steer its runtime.
TEST(ChildEnvironment, StdioServerGetsOnlyTheMinimalEnvironment) {
  Home home;
  home.WriteConfig(StdioServerConfig("环境", R"(["env_names"])", R"(,"env":{"CONFIGURED_VAR":"1"})"));
  auto r = home.Run({"mcp", "list"}, {{"ZUMIRA_MCP_ORDER_TOKEN", kSecret},
                                      {"NODE_OPTIONS", "--require ./evil.js"},
                                      {"SSLKEYLOGFILE", home.dir.Sub("keys.log")},
                                      {"LANG", "zh_CN.UTF-8"},
                                      {"LC_CTYPE", "zh_CN.UTF-8"},
                                      {"USER", "someone"}});
  std::set<std::string> seen;
  const std::string prefix = "环境\t";
  for (const auto& line : Lines(r.out)) {
    if (!line.starts_with(prefix)) continue;
    seen.insert(line.substr(prefix.size(), line.find('\t', prefix.size()) - prefix.size()));
  }
  const std::set<std::string> allowed{"HOME", "LOGNAME", "PATH", "SHELL", "TERM", "USER", "CONFIGURED_VAR"};
  for (const auto& name : seen) {
    EXPECT_TRUE(allowed.contains(name) || name == "LANG" || name.starts_with("LC_")) << name << "\n" << r.out;
  }
  for (const char* name : {"HOME", "PATH", "USER", "LANG", "LC_CTYPE", "CONFIGURED_VAR"}) {
    EXPECT_TRUE(seen.contains(name)) << name << "\n" << r.out << r.err;
  }
}

// skills/ of the working directory with links to a secret, to devices and a FIFO, and a file
// over the size cap: nothing hangs, only the plain skills inside the directory are read, and the
// secret never reaches the model.
class UntrustedSkills : public SandboxChat {
 protected:
  void SetUp() override {
    SandboxChat::SetUp();
    if (HasFatalFailure()) return;
    std::string secret_file = home.dir.Sub(".zumira/.env");
    testing::WriteFileOrDie(secret_file, std::string("OTHER_SECRET=") + kSecret + "\n");
    std::string skills = home.dir.Sub("skills");
    testing::WriteFileOrDie(skills + "/good/SKILL.md", "---\nname: good\ndescription: 好的\n---\n好的正文");
    testing::WriteFileOrDie(skills + "/big/SKILL.md", "---\nname: big\n---\n" + std::string(300 * 1024, 'x'));
    fs::create_directories(skills + "/alias");
    fs::create_symlink("../good/SKILL.md", skills + "/alias/SKILL.md");  // inside the root: read
    const std::pair<const char*, std::string> links[] = {
        {"leak", secret_file}, {"zero", "/dev/zero"}, {"stdin", "/dev/stdin"}};
    for (const auto& [dir, target] : links) {
      fs::create_directories(skills + "/" + dir);
      fs::create_symlink(target, skills + "/" + dir + "/SKILL.md");
    }
    fs::create_directories(skills + "/fifo");
    ASSERT_EQ(::mkfifo((skills + "/fifo/SKILL.md").c_str(), 0600), 0);
  }
};

TEST_F(UntrustedSkills, OnlyPlainFilesInsideTheRootAreRead) {
  testing::RunOptions opts;
  opts.home = home.dir.path();
  opts.timeout = std::chrono::seconds(20);
  auto r = testing::RunZumira({"skills", "list"}, opts);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "good\t好的\ngood\t好的\n");
  EXPECT_THAT(r.err, HasSubstr("已跳过 Skill（文件超过 256 KiB）: " + home.dir.Sub("skills/big/SKILL.md")));
  EXPECT_THAT(r.err, HasSubstr("已跳过 Skill（链接指向 Skill 目录之外）: " + home.dir.Sub("skills/leak/SKILL.md")));
  EXPECT_THAT(r.err, Not(HasSubstr(kSecret)));

  fake.Push(fakes::Reply::SSE({fakes::ContentEvent("好")}));
  r = home.Run({"-p", "你好"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto requests = fake.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0].body, HasSubstr("好的正文"));
  EXPECT_THAT(requests[0].body, Not(HasSubstr(kSecret)));
  EXPECT_THAT(requests[0].body, Not(HasSubstr("xxxxxxxx")));
}

TEST(Interrupt, SigintKillsTheStdioServerAndWhatItStarted) {
  Home home;
  std::string record = home.dir.Sub("record");
  home.WriteConfig(StdioServerConfig("挂起", R"(["fork_hang",")" + record + R"("])", ""));
  std::vector<pid_t> pids;
  testing::RunOptions opts;
  opts.home = home.dir.path();
  opts.timeout = std::chrono::seconds(30);
  std::thread interrupter;
  opts.on_start = [&](pid_t zumira) {
    interrupter = std::thread([&, zumira] {
      pids = WaitForPids(record);
      ::kill(zumira, SIGINT);
    });
  };
  auto r = testing::RunZumira({"mcp", "list"}, opts);
  interrupter.join();
  ASSERT_EQ(pids.size(), 2u) << "the server did not start: " << r.err;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, SIGINT) << "the interrupt still ends the program as an interrupt";
  for (pid_t pid : pids) {
    EXPECT_TRUE(GoneWithin(pid, std::chrono::seconds(5))) << "pid " << pid << " survived";
    if (!Gone(pid)) ::kill(pid, SIGKILL);  // a process this test started
  }
}

TEST(Interrupt, AStdioServerThatNeverAnswersIsGivenUpAfterItsTimeout) {
  Home home;
  home.WriteConfig(StdioServerConfig("沉默", R"(["silent_init"])", R"(,"timeout":1)"));
  testing::RunOptions opts;
  opts.home = home.dir.path();
  opts.timeout = std::chrono::seconds(20);
  auto t0 = std::chrono::steady_clock::now();
  auto r = testing::RunZumira({"mcp", "list"}, opts);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("[沉默] context deadline exceeded"));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

}  // namespace
}  // namespace zumira::e2e
