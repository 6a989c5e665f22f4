// Product search and nearby stores by discovery: every server in effect is asked for its tools, a
// tool is recognised by its name (and description), and the order service's servers are preferred.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "config/mcp_servers.h"
#include "env/vars.h"
#include "mcpbridge/errors.h"
#include "mcpbridge/session.h"
#include "model/order_direct.h"
#include "model/order_direct_internal.h"

namespace zumira::model {

std::string mcpLabel(const config::MCPServerCfg& srv) {
  std::string label = base::Trim(srv.Name);
  if (label.empty()) label = base::Trim(srv.URL);
  return label.empty() ? "mcp" : label;
}

bool isSearchProductTool(std::string_view name) {
  return base::ToLowerASCII(name).find("searchproductformcp") != std::string::npos;
}

bool isNearbyStoreTool(std::string_view name, std::string_view description) {
  std::string s = base::ToLowerASCII(std::string(name) + " " + std::string(description));
  auto has = [&](std::string_view w) { return s.find(w) != std::string::npos; };
  if (has("previeworder") || has("createorder")) return false;
  for (std::string_view w : {"附近", "门店", "店列表", "searchstore", "nearbystore", "liststore", "storelist"}) {
    if (has(w)) return true;
  }
  return has("nearby") && has("store");
}

bool preferZumiraMCP(const config::MCPServerCfg& srv) {
  if (base::Trim(srv.Name).find("岚栖") != std::string::npos) return true;
  std::string word = env::OrderDomainWord();
  return !word.empty() && base::ToLowerASCII(base::Trim(srv.URL)).find(word) != std::string::npos;
}

namespace {

using ToolTest = std::function<bool(const mcpbridge::Tool&)>;
using ArgBuilder = std::function<base::Result<base::Json>(const mcpbridge::Tool&)>;

struct discoveryTexts {
  const char* build_failed;      // tool name, error
  const char* none_with_errors;  // joined error
  const char* none;
};

base::Result<std::string> callDiscovered(const base::Context& ctx, const config::Config& cfg, const ToolTest& test,
                                         const ArgBuilder& build, const discoveryTexts& texts) {
  if (auto st = config::ValidateZumiraOrderMCP(&cfg); !st) return base::Fail(st.error());
  std::vector<base::Error> failures;
  std::vector<cand> cands;
  for (const auto& srv : config::EffectiveMCPServers(&cfg)) {
    auto tools = listServerTools(ctx, srv);
    if (!tools) {
      failures.push_back(tools.error());
      continue;
    }
    bool pref = preferZumiraMCP(srv);
    for (auto& t : *tools) {
      if (test(t)) cands.push_back(cand{srv, std::move(t), pref});
    }
  }

  if (cands.empty()) {
    if (failures.empty()) return base::Fail(texts.none);
    base::Error joined = joinFailures(std::move(failures));
    if (base::Is(joined, mcpbridge::ErrOrderTokenInvalid())) return base::Fail(mcpbridge::TokenInvalidError(joined));
    return base::Fail(base::MakeError(texts.none_with_errors, joined));
  }
  const cand* chosen = &cands.front();
  for (const auto& c : cands) {
    if (c.pref) {
      chosen = &c;
      break;
    }
  }

  auto session = mcpbridge::OpenToolSession(ctx, chosen->srv);
  if (!session) return base::Fail(mapOrderTokenError(session.error()));
  auto args = build(chosen->tool);
  if (!args) {
    (void)session->Close();
    return base::Fail(base::MakeError(texts.build_failed, chosen->tool.Name, args.error()));
  }
  auto res = session->CallTool(ctx, chosen->tool.Name, base::DumpJson(*args));
  (void)session->Close();
  if (res.Err) return base::Fail(mapOrderTokenError(*res.Err));
  return std::move(res.Text);
}

}  // namespace

base::Result<std::string> CallSearchProductMCP(const base::Context& ctx, const config::Config& cfg, int64_t dept_id,
                                               const std::string& query) {
  static const discoveryTexts texts{"工具 %s 参数无法自动拼装: %w", "未找到商品检索类 MCP 工具。\n%w",
                                    "未找到 searchProductForMcp 类 MCP 工具（请确认岚栖 MCP 已配置）"};
  return callDiscovered(
      ctx, cfg, [](const mcpbridge::Tool& t) { return isSearchProductTool(t.Name); },
      [&](const mcpbridge::Tool& t) { return buildDeptQueryArgs(dept_id, query, t.InputSchema); }, texts);
}

base::Result<std::string> CallNearbyStoreMCP(const base::Context& ctx, const config::Config& cfg, double lat,
                                             double lng) {
  static const discoveryTexts texts{"工具 %s 参数无法从经纬度自动拼装: %w", "未找到附近门店类 MCP 工具。\n%w",
                                    "未找到附近门店类 MCP 工具（请确认岚栖 MCP 已配置且 tools/list 中含门店查询）"};
  return callDiscovered(
      ctx, cfg, [](const mcpbridge::Tool& t) { return isNearbyStoreTool(t.Name, t.Description); },
      [&](const mcpbridge::Tool& t) { return buildLatLngArgs(lat, lng, t.InputSchema); }, texts);
}

}  // namespace zumira::model
