/*
 * Asks each preset local server for its model list and keeps those that answer with one.
 * ProbeLocalServers starts one Probe per preset; Probe tries the preset's paths in turn and hands
 * each 200 body to ParseModelList, moving on to the next path when that fails.
 */
#include "model/local_models.h"

#include <future>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/json_record.h"
#include "base/sanitize.h"
#include "base/strings.h"
#include "net/http_client.h"

namespace zumira::model {
namespace {

// A "data" member that is not an array is passed over, and "models" still gets its chance.
const base::Json* ListOf(const base::Json& root) {
  for (const char* key : {"data", "models"}) {
    auto it = root.find(key);
    if (it != root.end() && it->is_array()) return &*it;
  }
  return nullptr;
}

// An item may be a bare string or an object; in an object the first of the keys holding a string
// wins. Empty means no id, and ParseModelList drops it.
std::string IdOf(const base::Json& item) {
  if (item.is_string()) return item.get<std::string>();
  if (!item.is_object()) return "";
  for (const char* key : {"id", "name", "model"}) {
    auto it = item.find(key);
    if (it != item.end() && it->is_string()) return it->get<std::string>();
  }
  return "";
}

std::optional<LocalServer> Probe(const base::Context& parent, const config::LocalServerPreset& preset,
                                 std::chrono::milliseconds timeout) {
  // One deadline is shared by all paths of this server, so more paths do not add up to a longer
  // wait.
  auto [ctx, cancel] = base::Context::WithTimeout(parent, timeout);
  const std::string origin = "http://127.0.0.1:" + std::to_string(preset.port);
  for (const auto& path : preset.model_lists) {
    net::Request req;
    req.url = origin + path;
    req.timeout = timeout;
    req.max_body = kMaxModelListBytes;
    // A redirect could lead the probe away from 127.0.0.1.
    req.follow_redirects = false;
    auto res = net::Do(ctx, req);
    if (!res || res->head.status != 200) continue;
    auto models = ParseModelList(res->body);
    if (!models) continue;
    cancel();
    return LocalServer{preset, origin + "/v1", std::move(*models)};
  }
  cancel();
  return std::nullopt;
}

}  // namespace

base::Result<std::vector<std::string>> ParseModelList(std::string_view body) {
  auto root = base::ParseJson(body);
  if (!root) return base::Fail(root.error());
  const base::Json* list = root->is_object() ? ListOf(*root) : nullptr;
  if (!list) return base::Fail("not a model list");
  std::vector<std::string> ids;
  for (const auto& item : *list) {
    std::string id = base::Trim(base::StripControls(IdOf(item)));
    if (id.empty() || id.size() > kMaxModelIdBytes) continue;
    ids.push_back(std::move(id));
    // Counts the ids kept, not the items seen. A list with no usable id is still a success, so its
    // server is reported with no models.
    if (ids.size() == kMaxListedModels) break;
  }
  return ids;
}

std::vector<LocalServer> ProbeLocalServers(const base::Context& ctx,
                                           const std::vector<config::LocalServerPreset>& local,
                                           std::chrono::milliseconds timeout) {
  std::vector<std::future<std::optional<LocalServer>>> pending;
  // launch::async starts each probe at once instead of at get(). Collecting in the order of
  // pending keeps the order of the presets, whichever server answers first.
  for (const auto& preset : local) pending.push_back(std::async(std::launch::async, Probe, ctx, preset, timeout));
  std::vector<LocalServer> found;
  for (auto& f : pending) {
    if (auto server = f.get()) found.push_back(std::move(*server));
  }
  return found;
}

}  // namespace zumira::model
