// The order tools of the sandbox: store search, product search and details, variant switch,
// preview, create, detail and cancel. Every result is the envelope {"code","success","msg","data"};
// orders live in memory. Safe to call from several threads.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog.h"

namespace zumira::sandbox {

using Out = nlohmann::ordered_json;

class OrderDesk {
 public:
  // pay_base: the payment page; an order's link is pay_base + "?orderId=" + id.
  OrderDesk(Catalog catalog, std::string pay_base, size_t max_orders = 10000);
  OrderDesk(const OrderDesk&) = delete;
  OrderDesk& operator=(const OrderDesk&) = delete;

  // The tools as tools/list gives them: name, description, inputSchema.
  static Out ToolList();
  // The envelope for one call; nothing when no tool has that name.
  std::optional<Out> Call(const std::string& tool, const nlohmann::json& args);

  // Order lines and money of a preview or an order.
  struct Line {
    const Product* product = nullptr;
    const Sku* sku = nullptr;
    int64_t amount = 0;
  };
  struct Quote {
    const Store* store = nullptr;
    std::vector<Line> lines;
    std::vector<const Coupon*> coupons;
    Fen total = 0;
    Fen discount = 0;
  };

 private:
  struct Order {
    std::string id;
    Quote quote;
    bool cancelled = false;
    std::string createTime;
    std::string cancelTime;
  };

  Out ShopList(const nlohmann::json& args) const;
  Out SearchProducts(const nlohmann::json& args) const;
  Out ProductDetail(const nlohmann::json& args) const;
  Out SwitchProduct(const nlohmann::json& args) const;
  Out Preview(const nlohmann::json& args) const;
  Out Create(const nlohmann::json& args);
  Out Detail(const nlohmann::json& args);
  Out Cancel(const nlohmann::json& args);
  // The order with this id, or the not-found envelope; mu_ is held.
  std::expected<Order*, Out> FindOrder(const std::string& id);

  Catalog catalog_;
  std::string pay_base_;
  size_t max_orders_;
  std::mutex mu_;
  std::map<std::string, Order> orders_;
  int64_t next_seq_ = 1;
};

}  // namespace zumira::sandbox
