// Shared set-up of the end-to-end tests: a temporary HOME with a config.json whose active profile
// points at a scripted chat server, and a way to run the binary there.
#pragma once

#include <filesystem>
#include <map>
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

}  // namespace zumira::e2e
