// Direct order-service calls without a model: each opens its own MCP sessions, finds the tool
// (by exact name on the order service, or by discovery over every server in effect), builds the
// arguments, calls it once, closes the sessions and returns the tool's text unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json_record.h"
#include "base/result.h"
#include "config/config.h"

namespace zumira::model {

struct OrderProductItem {
  int64_t Amount = 0;     // "amount"
  int64_t ProductID = 0;  // "productId"
  std::string SkuCode;    // "skuCode"
};

base::Result<std::string> CallZumiraToolMCP(const base::Context& ctx, const config::Config& cfg,
                                            const std::string& tool, const base::Json& args);
base::Result<std::string> CallQueryShopListMCP(const base::Context& ctx, const config::Config& cfg,
                                               const std::string& dept_name, double lat, double lng);
base::Result<std::string> CallPreviewOrderMCP(const base::Context& ctx, const config::Config& cfg, int64_t dept_id,
                                              const std::vector<OrderProductItem>& items);
base::Result<std::string> CallCreateOrderMCP(const base::Context& ctx, const config::Config& cfg, int64_t dept_id,
                                             const std::vector<OrderProductItem>& items, double lat, double lng,
                                             const std::vector<std::string>& coupons);
base::Result<std::string> CallQueryOrderDetailMCP(const base::Context& ctx, const config::Config& cfg,
                                                  const std::string& order_id);
base::Result<std::string> CallCancelOrderMCP(const base::Context& ctx, const config::Config& cfg,
                                             const std::string& order_id);
base::Result<std::string> CallSearchProductMCP(const base::Context& ctx, const config::Config& cfg, int64_t dept_id,
                                               const std::string& query);
base::Result<std::string> CallNearbyStoreMCP(const base::Context& ctx, const config::Config& cfg, double lat,
                                             double lng);

struct MenuSlashArgs {
  int64_t dept_id = 0;
  std::string query;
};
struct StoreSlashArgs {
  double lat = 0;
  double lng = 0;
};
// The whole "/menu …" and "/store …" input lines.
base::Result<MenuSlashArgs> ParseMenuSlashArgs(const std::string& line);
base::Result<StoreSlashArgs> ParseStoreSlashArgs(const std::string& line);

}  // namespace zumira::model
