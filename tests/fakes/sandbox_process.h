// The order sandbox (tools/order-sandbox) as a child process for tests: started on a port the
// system picks with a bearer token, stopped by closing its standard input when the object goes,
// and bounded by --max-seconds in any case.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace zumira::platform {
class Subprocess;
}

namespace zumira::fakes {

inline constexpr const char* kSandboxProgram = ZUMIRA_BUILD_DIR "/order-sandbox";
inline constexpr const char* kSandboxData = ZUMIRA_TESTS_DIR "/../tools/order-sandbox/data/sandbox.json";

struct SandboxOptions {
  std::string token = "sandbox-token-1f2e3d";
  std::vector<std::string> extra_args;  // e.g. {"--reply", "sse"}
  int max_seconds = 120;
  std::chrono::seconds start_limit{10};  // waiting for the "listening …" line
};

class SandboxProcess {
 public:
  // Starts the sandbox and waits for its "listening http://127.0.0.1:<port><path>" line.
  static base::Result<std::unique_ptr<SandboxProcess>> Start(const SandboxOptions& opts = {});
  ~SandboxProcess();
  SandboxProcess(const SandboxProcess&) = delete;
  SandboxProcess& operator=(const SandboxProcess&) = delete;

  // "http://127.0.0.1:<port>/order/user/mcp"
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // Closes standard input and waits (at most 10 s, then kills) for the process to end.
  void Stop();

 private:
  SandboxProcess() = default;
  std::unique_ptr<platform::Subprocess> proc_;
  std::string url_;
  std::string token_;
  int port_ = 0;
  bool stopped_ = false;
};

}  // namespace zumira::fakes
