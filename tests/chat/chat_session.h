// What the chat tests share: a temporary HOME whose config points at the scripted model server,
// the order sandbox as the order service, a stand-in browser, a fake login site, and the built
// binary started in a tmux pane with exactly that environment.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/strings.h"
#include "chat/tmux_driver.h"
#include "e2e/e2e.h"
#include "fakes/chat_fake.h"
#include "fakes/loopback_server.h"
#include "fakes/sandbox_process.h"

namespace zumira::chat {

using Ms = std::chrono::milliseconds;

// GET /cli answers a page for the stand-in browser that posts `token` to the callback address.
class LoginSite {
 public:
  explicit LoginSite(std::string token) : token_(std::move(token)) {
    server_.Get("/cli", [this](const httplib::Request& req, httplib::Response& res) {
      std::string callback = req.get_param_value("redirect_url");
      nlohmann::json payload = {{"cli_session", req.get_param_value("cli_session")}, {"token", token_}};
      nlohmann::json step = {{"name", "post"},
                             {"method", "POST"},
                             {"url", callback},
                             {"headers",
                              {{"Origin", Base()},  // the page's origin: the login site's own
                               {"Content-Type", "application/json"},
                               {"Accept", "application/json"}}},
                             {"body", payload.dump()}};
      res.set_content(nlohmann::json{{"steps", {step}}}.dump(), "application/json");
      std::lock_guard lock(mu_);
      ++hits_;
    });
    server_.set_keep_alive_max_count(1);
    port_ = fakes::StartLoopback(server_, thread_);
  }
  ~LoginSite() { fakes::StopLoopback(server_, thread_); }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Hits() const {
    std::lock_guard lock(mu_);
    return hits_;
  }

 private:
  std::string token_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  int hits_ = 0;
};

// Two model profiles ("fake", active, and "spare"), both on the scripted server; the update check
// off unless a manifest address is given.
inline std::string ChatConfig(const std::string& base_url, const std::string& manifest_url = "") {
  std::string updates =
      manifest_url.empty() ? R"({"disable_update_check":true})" : R"({"manifest_url":")" + manifest_url + R"("})";
  return R"({"models":{"active":"fake","profiles":{"fake":{"base_url":")" + base_url +
         R"(","api_key_env":"E2E_API_KEY","model":"fake-model"},"spare":{"base_url":")" + base_url +
         R"(","api_key_env":"E2E_API_KEY","model":"spare-model"}}},"updates":)" + updates + "}";
}

// One order sandbox for the suite; each test has its own HOME, model server and pane.
// A model tool call as the chat's model stream sends it.
inline fakes::Reply CallTool(const std::string& id, const std::string& tool, const std::string& args) {
  return fakes::Reply::SSE({fakes::ToolCallEvent(0, id, "mcp__" + base::ToLowerASCII(tool), args)});
}

// A latte at the sandbox's 国贸 store, as previewOrder and createOrder take it.
inline std::string OrderArgs() {
  return R"({"deptId":363457,"latitude":39.9093,"longitude":116.4588,"productList":[{"productId":1001,"skuCode":"SK1001MH","amount":1}]})";
}

// The model's side of ordering that latte: find stores, search the menu, preview, create.
inline void PushOrderCalls(fakes::ChatFake& model) {
  model.Push(CallTool("c1", "queryShopList", R"({"latitude":39.9093,"longitude":116.4588})"));
  model.Push(CallTool("c2", "searchProductForMcp", R"({"deptId":363457,"query":"拿铁"})"));
  model.Push(CallTool("c3", "previewOrder", OrderArgs()));
  model.Push(CallTool("c4", "createOrder", OrderArgs()));
}

class ChatSuite : public e2e::SandboxSuite {
 protected:
  void SetUp() override {
    e2e::SandboxSuite::SetUp();
    if (HasFatalFailure()) return;
    home.WriteConfig(ChatConfig(model.BaseURL()));
  }

  std::string BrowserLog() const { return home.dir.Sub("browser.json"); }

  // The environment of a run: logged in with the sandbox's token unless `token` is false.
  std::map<std::string, std::string> Env(bool token = true) const {
    std::map<std::string, std::string> env{
        {"HOME", home.dir.path()},
        {"PATH", "/usr/bin:/bin"},
        {"TERM", "xterm-256color"},
        {"LANG", "C.UTF-8"},
        {"E2E_API_KEY", e2e::kApiKey},
        {"ZUMIRA_ORDER_MCP_URL", sandbox_->url()},
        {"ZUMIRA_AUTH_BASE_URL", "http://127.0.0.1:1"},
        // The browser gets no variables of ours, so the log file goes on its command line.
        {"BROWSER", std::string(ZUMIRA_FAKE_BIN_BROWSER_FAKE) + " --log " + BrowserLog()},
    };
    if (token) env["ZUMIRA_MCP_ORDER_TOKEN"] = sandbox_->token();
    return env;
  }

  // Starts the chat in a pane of the given size.
  std::unique_ptr<Tmux> Open(std::map<std::string, std::string> env, int width = 100, int height = 30) {
    PaneOptions opts;
    opts.width = width;
    opts.height = height;
    opts.env = std::move(env);
    opts.cwd = home.dir.path();
    auto pane = std::make_unique<Tmux>(std::vector<std::string>{ZUMIRA_BINARY}, opts);
    EXPECT_TRUE(pane->started()) << pane->start_error();
    return pane;
  }

  // The chat, logged in and ready for input.
  std::unique_ptr<Tmux> OpenChat(int width = 100, int height = 30) {
    auto pane = Open(Env(), width, height);
    EXPECT_TRUE(pane->WaitFor("输入你的要求完成咖啡点单")) << pane->last();
    return pane;
  }

  e2e::Home home;
  fakes::ChatFake model;
};

// Lines of a screen.
inline std::vector<std::string> ScreenLines(const std::string& screen) { return base::Split(screen, "\n"); }

// The row (0-based) of the first line holding text, -1 when none.
inline int RowOf(const std::string& screen, std::string_view text) {
  auto lines = ScreenLines(screen);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

inline size_t Count(const std::string& s, std::string_view what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace zumira::chat
