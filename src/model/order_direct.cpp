// Direct calls of the order service's tools by exact name: store list, preview, create, detail
// and cancel. The server is found by listing the tools of every order-service server in effect.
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
namespace {

base::Json productListJson(const std::vector<OrderProductItem>& items) {
  base::Json list = base::Json::array();
  for (const auto& it : items) {
    list.push_back(base::Json{{"amount", it.Amount}, {"productId", it.ProductID}, {"skuCode", it.SkuCode}});
  }
  return list;
}

}  // namespace

base::Error mapOrderTokenError(base::Error err) {
  if (base::Is(err, mcpbridge::ErrOrderTokenInvalid())) return mcpbridge::TokenInvalidError(err);
  return err;
}

base::Error joinFailures(std::vector<base::Error> failures) {
  if (failures.size() == 1) return std::move(failures.front());
  return base::Join(std::move(failures));
}

base::Result<std::vector<mcpbridge::Tool>> listServerTools(const base::Context& ctx, const config::MCPServerCfg& srv) {
  std::string label = mcpLabel(srv);
  auto session = mcpbridge::OpenToolSession(ctx, srv);
  if (!session) return base::Fail(base::MakeError("%s: %w", label, session.error()));
  auto tools = session->ListTools(ctx);
  (void)session->Close();
  if (!tools) return base::Fail(base::MakeError("%s (tools/list): %w", label, tools.error()));
  return tools;
}

base::Result<config::MCPServerCfg> findZumiraToolServer(const base::Context& ctx, const config::Config& cfg,
                                                        const std::string& tool) {
  std::vector<base::Error> failures;
  for (const auto& srv : config::EffectiveMCPServers(&cfg)) {
    if (!env::MatchZumiraOrderMCP(srv.URL)) continue;
    auto tools = listServerTools(ctx, srv);
    if (!tools) {
      failures.push_back(tools.error());
      continue;
    }
    for (const auto& t : *tools) {
      if (t.Name == tool) return srv;
    }
  }
  if (failures.empty()) return base::Fail(base::Format("未找到岚栖 MCP 工具 %s", tool));
  base::Error joined = joinFailures(std::move(failures));
  if (base::Is(joined, mcpbridge::ErrOrderTokenInvalid())) return base::Fail(mcpbridge::TokenInvalidError(joined));
  return base::Fail(base::MakeError("未找到岚栖 MCP 工具 %s。\n%w", tool, joined));
}

base::Result<std::string> CallZumiraToolMCP(const base::Context& ctx, const config::Config& cfg,
                                            const std::string& tool, const base::Json& args) {
  if (auto st = config::ValidateZumiraOrderMCP(&cfg); !st) return base::Fail(st.error());
  std::string encoded = base::DumpJson(args);
  auto srv = findZumiraToolServer(ctx, cfg, tool);
  if (!srv) return base::Fail(srv.error());
  auto session = mcpbridge::OpenToolSession(ctx, *srv);
  if (!session) return base::Fail(mapOrderTokenError(session.error()));
  auto res = session->CallTool(ctx, tool, encoded);
  (void)session->Close();
  // A token that expires between listing and calling is reported like one refused at opening.
  if (res.Err) return base::Fail(mapOrderTokenError(*res.Err));
  return std::move(res.Text);
}

base::Result<std::string> CallQueryShopListMCP(const base::Context& ctx, const config::Config& cfg,
                                               const std::string& dept_name, double lat, double lng) {
  base::Json args{{"latitude", lat}, {"longitude", lng}};
  if (!dept_name.empty()) args["deptName"] = dept_name;
  return CallZumiraToolMCP(ctx, cfg, "queryShopList", args);
}

base::Result<std::string> CallPreviewOrderMCP(const base::Context& ctx, const config::Config& cfg, int64_t dept_id,
                                              const std::vector<OrderProductItem>& items) {
  base::Json args{{"deptId", dept_id}, {"productList", productListJson(items)}};
  return CallZumiraToolMCP(ctx, cfg, "previewOrder", args);
}

base::Result<std::string> CallCreateOrderMCP(const base::Context& ctx, const config::Config& cfg, int64_t dept_id,
                                             const std::vector<OrderProductItem>& items, double lat, double lng,
                                             const std::vector<std::string>& coupons) {
  base::Json args{{"deptId", dept_id}, {"latitude", lat}, {"longitude", lng}, {"productList", productListJson(items)}};
  if (!coupons.empty()) args["couponCodeList"] = coupons;
  return CallZumiraToolMCP(ctx, cfg, "createOrder", args);
}

base::Result<std::string> CallQueryOrderDetailMCP(const base::Context& ctx, const config::Config& cfg,
                                                  const std::string& order_id) {
  return CallZumiraToolMCP(ctx, cfg, "queryOrderDetailInfo", base::Json{{"orderId", order_id}});
}

base::Result<std::string> CallCancelOrderMCP(const base::Context& ctx, const config::Config& cfg,
                                             const std::string& order_id) {
  return CallZumiraToolMCP(ctx, cfg, "cancelOrder", base::Json{{"orderId", order_id}});
}

}  // namespace zumira::model
