// Finding model servers on this machine: each local server of the presets is asked for its model
// list on 127.0.0.1, all at once, each within a short time limit, so a missing one costs little.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "config/model_presets.h"

namespace zumira::model {

inline constexpr std::chrono::milliseconds kLocalProbeTimeout{300};
// Bounds on what a local server's list may bring.
inline constexpr size_t kMaxModelListBytes = 256 << 10;
inline constexpr size_t kMaxListedModels = 50;
inline constexpr size_t kMaxModelIdBytes = 200;

struct LocalServer {
  config::LocalServerPreset preset;
  std::string base_url;  // "http://127.0.0.1:<port>/v1"
  std::vector<std::string> models;
};

// The model ids of a list in either common shape ({"data":[{"id":…}]} or {"models":[{"name":…}]}),
// control characters removed, blank and overlong ids dropped, at most kMaxListedModels.
base::Result<std::vector<std::string>> ParseModelList(std::string_view body);

// The servers that answered with a model list, in the order of `local`.
std::vector<LocalServer> ProbeLocalServers(const base::Context& ctx,
                                           const std::vector<config::LocalServerPreset>& local,
                                           std::chrono::milliseconds timeout = kLocalProbeTimeout);

}  // namespace zumira::model
