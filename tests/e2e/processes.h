// Watching the processes a run of the binary starts: the pids a fork_hang stdio server records,
// and whether a process has ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/support.h"

namespace zumira::e2e {

// A stdio server entry of config.json running the scripted fake in `mode` (a JSON list of its
// arguments); `extra` is appended inside the entry (e.g. R"(,"timeout":1)").
inline std::string StdioServerConfig(const std::string& name, const std::string& mode, const std::string& extra) {
  return R"({"mcp":{"servers":[{"name":")" + name + R"(","transport":"stdio","command":")" +
         ZUMIRA_FAKE_BIN_MCP_STDIO_FAKE + R"(","args":)" + mode + extra + "}]}}";
}

// The pids a fork_hang server recorded: its own and its child's, once both are there.
inline std::vector<pid_t> WaitForPids(const std::string& record) {
  for (int i = 0; i < 400; ++i) {
    std::vector<pid_t> pids;
    std::istringstream in(testing::ReadFileOrEmpty(record));
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("#pid ")) pids.push_back(std::stoi(line.substr(5)));
      if (line.starts_with("#child ")) pids.push_back(std::stoi(line.substr(7)));
    }
    if (pids.size() == 2) return pids;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return {};
}

// Gone, or a zombie left for an init that does not reap.
inline bool Gone(pid_t pid) {
  std::string stat = testing::ReadFileOrEmpty("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

inline bool GoneWithin(pid_t pid, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (Gone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return Gone(pid);
}

}  // namespace zumira::e2e
