// MCP sessions: open + list tools + close, over loopback streamable HTTP and over a sub-process,
// beside the time the server itself spends per exchange (measured inside the server).
//
// The stdio server is this very binary started again with ZUMIRA_BENCH_MCP_STDIO set: a trivial
// server that appends the nanoseconds of every exchange (decode and encode, not the pipe write) to
// the file the variable names. Its start-up is part of every stdio session.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.h"
#include "mcpbridge/session.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

json Answer(const json& msg, const std::string& protocol) {
  std::string method = msg.value("method", "");
  json result;
  if (method == "initialize") {
    result = {{"protocolVersion", protocol},
              {"capabilities", {{"tools", json::object()}}},
              {"serverInfo", {{"name", "bench"}, {"version", "1"}}}};
  } else {
    result = {
        {"tools",
         {{{"name", "queryShopList"},
           {"description", "门店列表"},
           {"inputSchema", {{"type", "object"}, {"properties", {{"city", {{"type", "string"}}}}}}}},
          {{"name", "searchProductForMcp"}, {"description", "商品搜索"}, {"inputSchema", {{"type", "object"}}}}}}};
  }
  return {{"jsonrpc", "2.0"}, {"id", msg["id"]}, {"result", result}};
}

// The trivial stdio server; never returns.
[[noreturn]] void ServeStdio(const char* timing_file) {
  int out = ::open(timing_file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  std::string line;
  while (std::getline(std::cin, line)) {
    auto start = Clock::now();
    json msg = json::parse(line, nullptr, false);
    if (!msg.is_object() || !msg.contains("id")) continue;
    std::string reply = Answer(msg, "2024-11-05").dump() + "\n";
    // Recorded before the reply goes out: the client may kill the server as soon as it has it.
    std::string ns = std::to_string(std::chrono::nanoseconds(Clock::now() - start).count()) + "\n";
    if (out >= 0) (void)::write(out, ns.data(), ns.size());
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fflush(stdout);
  }
  std::_Exit(0);
}

[[maybe_unused]] const bool kServerMode = [] {
  if (const char* f = std::getenv("ZUMIRA_BENCH_MCP_STDIO")) ServeStdio(f);
  return false;
}();

// A loopback streamable HTTP server that answers in JSON and names a session.
class HTTPServer {
 public:
  HTTPServer() {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
      auto start = Clock::now();
      if (req.method == "POST") {
        json msg = json::parse(req.body, nullptr, false);
        if (msg.is_object() && msg.contains("id")) {
          res.set_header("Mcp-Session-Id", "bench-session");
          res.set_content(Answer(msg, "2025-06-18").dump(), "application/json");
        } else {
          res.status = 202;
        }
      }
      std::lock_guard lock(mu_);
      server_ns_ += std::chrono::nanoseconds(Clock::now() - start).count();
      ++exchanges_;
    };
    server_.Post(".*", serve);
    server_.Delete(".*", serve);
    port_ = zumira::fakes::StartLoopback(server_, thread_);
  }
  ~HTTPServer() { zumira::fakes::StopLoopback(server_, thread_); }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }
  std::pair<long long, long long> Totals() {
    std::lock_guard lock(mu_);
    return {server_ns_, exchanges_};
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  long long server_ns_ = 0, exchanges_ = 0;
};

void Report(benchmark::State& state, long long server_ns, long long exchanges) {
  if (exchanges == 0) return;
  state.counters["exchanges_per_session"] = static_cast<double>(exchanges) / static_cast<double>(state.iterations());
  state.counters["server_us_per_exchange"] = static_cast<double>(server_ns) / 1000.0 / static_cast<double>(exchanges);
}

void OpenListClose(benchmark::State& state, const zumira::config::MCPServerCfg& srv) {
  for (auto _ : state) {
    auto sess = zumira::mcpbridge::OpenToolSession(zumira::base::Context::Background(), srv);
    if (!sess) {
      state.SkipWithError(sess.error().message().c_str());
      return;
    }
    auto tools = sess->ListTools(zumira::base::Context::Background());
    if (!tools || tools->size() != 2) {
      state.SkipWithError("tools/list failed");
      return;
    }
    benchmark::DoNotOptimize(tools->data());
    (void)sess->Close();
  }
}

void BM_MCPSessionHTTP(benchmark::State& state) {
  HTTPServer server;
  zumira::config::MCPServerCfg srv;
  srv.Name = "bench";
  srv.Transport = "streamable";
  srv.URL = server.URL();
  OpenListClose(state, srv);
  auto [ns, n] = server.Totals();
  Report(state, ns, n);
}
BENCHMARK(BM_MCPSessionHTTP)->Unit(benchmark::kMicrosecond);

void BM_MCPSessionStdio(benchmark::State& state) {
  char dir[] = "/tmp/zumira-mcp-bench-XXXXXX";
  if (!::mkdtemp(dir)) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  std::string timing = std::string(dir) + "/timing";
  zumira::config::MCPServerCfg srv;
  srv.Name = "bench";
  srv.Transport = "stdio";
  srv.Command = "/proc/self/exe";
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) srv.Command = std::string(self, static_cast<size_t>(n));
  srv.Env = zumira::config::StringMap{{"ZUMIRA_BENCH_MCP_STDIO", timing}};
  OpenListClose(state, srv);
  long long total = 0, count = 0;
  std::ifstream in(timing);
  for (long long v; in >> v;) {
    total += v;
    ++count;
  }
  Report(state, total, count);
  ::unlink(timing.c_str());
  ::rmdir(dir);
}
BENCHMARK(BM_MCPSessionStdio)->Unit(benchmark::kMicrosecond);

}  // namespace
