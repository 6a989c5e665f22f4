// Shared set-up of the end-to-end tests: a temporary HOME with a config.json whose active profile
// points at a scripted chat server, a way to run the binary there, and the order sandbox as the
// order service.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fakes/chat_fake.h"
#include "fakes/sandbox_process.h"
#include "testing/support.h"

namespace zumira::e2e {

inline constexpr const char* kApiKey = "sk-e2e-secret-4242";

inline std::string ProfileConfig(const std::string& base_url) {
  return R"({"models":{"active":"fake","profiles":{"fake":{"base_url":")" + base_url +
         R"(","api_key_env":"E2E_API_KEY","model":"fake-model"}}}})";
}

class Home {
 public:
  testing::TempDir dir;
  // Variables every run gets, e.g. the order service's address and token (UseSandbox).
  std::map<std::string, std::string> base_env;

  // Points runs at a running order sandbox, logged in with its token.
  void UseSandbox(const fakes::SandboxProcess& sandbox) {
    base_env["ZUMIRA_ORDER_MCP_URL"] = sandbox.url();
    base_env["ZUMIRA_MCP_ORDER_TOKEN"] = sandbox.token();
  }
  std::string ConfigPath() const { return dir.Sub(".zumira/config.json"); }
  void WriteConfig(const std::string& text) const { testing::WriteFileOrDie(ConfigPath(), text); }

  testing::RunResult Run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) const {
    testing::RunOptions opts;
    opts.home = dir.path();
    env.emplace("E2E_API_KEY", kApiKey);
    for (const auto& [k, v] : base_env) env.emplace(k, v);
    opts.env = std::move(env);
    return testing::RunZumira(args, opts);
  }
};

// Variables that point a run at the order sandbox, logged in with `token`; an empty token leaves
// the run logged out.
inline std::map<std::string, std::string> OrderServiceEnv(const fakes::SandboxProcess& sandbox,
                                                          const std::string& token) {
  std::map<std::string, std::string> env{{"ZUMIRA_ORDER_MCP_URL", sandbox.url()}};
  if (!token.empty()) env["ZUMIRA_MCP_ORDER_TOKEN"] = token;
  return env;
}

// One order sandbox for all tests of a suite: started before the first, stopped after the last.
// A sandbox that did not start fails every test of the suite with the reason.
class SandboxSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = fakes::SandboxProcess::Start();
    if (started) {
      sandbox_ = std::move(*started);
    } else {
      start_error_ = started.error().message();
    }
  }
  static void TearDownTestSuite() {
    sandbox_.reset();
    start_error_.clear();
  }
  void SetUp() override { ASSERT_NE(sandbox_.get(), nullptr) << start_error_; }

  inline static std::unique_ptr<fakes::SandboxProcess> sandbox_;
  inline static std::string start_error_;
};

// An order sandbox of each test's own, logged in for every run, and a config.json whose profile
// points at the scripted chat server `fake`.
class SandboxChat : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = fakes::SandboxProcess::Start();
    ASSERT_TRUE(started) << started.error().message();
    sandbox = std::move(*started);
    home.UseSandbox(*sandbox);
    home.WriteConfig(ProfileConfig(fake.BaseURL()));
  }

  std::unique_ptr<fakes::SandboxProcess> sandbox;
  fakes::ChatFake fake;
  Home home;
};

}  // namespace zumira::e2e
