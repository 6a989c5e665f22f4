// The ordering guard: refuses order-service calls whose store ids, product ids or variant codes
// (skuCode) were not returned by the store and product searches made earlier, and learns what is
// allowed from the successful results of those searches. What it knows is a value (guardKnowledge)
// that a conversation keeps from turn to turn and saves with its messages.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace zumira::model {

struct shopRecord {
  int64_t deptID = 0;
  std::string deptName;
  bool operator==(const shopRecord&) const = default;
};

struct productRecord {
  int64_t productID = 0;
  std::string productName;
  std::string skuCode;  // the locked variant code
  bool operator==(const productRecord&) const = default;
};

struct shopListItem {
  int64_t deptId = 0;
  std::string deptName;
};

struct productListItem {
  int64_t productId = 0;
  std::string productName;
  std::string skuCode;
};
using switchProductItem = productListItem;

// What the guard knows: the stores of the last store search and, per store, the products found
// with their locked variant codes.
struct guardKnowledge {
  std::map<int64_t, shopRecord> shops;
  std::map<int64_t, std::map<int64_t, productRecord>> productsByDept;
  bool operator==(const guardKnowledge&) const = default;
};

// One guard per call of Complete, starting from what the conversation knew; tool names are MCP
// names, dispatched on mcpToolBase.
class orderCtx {
 public:
  orderCtx() = default;
  explicit orderCtx(guardKnowledge known) : known_(std::move(known)) {}

  // A refusal, or nothing when the call may go to the service.
  std::optional<base::Error> validateToolCall(std::string_view tool, std::string_view args) const;
  // Learns from a successful result (an envelope with code 0 and success true); others are ignored.
  void ingestToolResult(std::string_view tool, std::string_view args, std::string_view result);

  std::optional<base::Error> validateDeptOnly(std::string_view args) const;
  std::optional<base::Error> validateOrderArgs(std::string_view args) const;
  std::optional<base::Error> validateSwitchProduct(std::string_view args) const;
  void ingestShopList(std::string_view result);
  void ingestSearchProducts(std::string_view args, std::string_view result);
  void ingestSwitchProduct(std::string_view args, std::string_view result);
  // Known store ids, or the known product ids of one store, ascending, joined with ", ".
  std::string shopIDList() const;
  std::string productIDList(int64_t dept) const;

  const std::map<int64_t, shopRecord>& shops() const { return known_.shops; }
  const std::map<int64_t, std::map<int64_t, productRecord>>& productsByDept() const { return known_.productsByDept; }
  const guardKnowledge& knowledge() const { return known_; }

 private:
  guardKnowledge known_;
};

// The "deptId" member of an arguments object (0 when absent); a quoted or fractional id fails.
base::Result<int64_t> parseDeptID(std::string_view args);
// The text decodes as an object whose "code" is 0 and "success" is true.
bool mcpRespOK(std::string_view result);
// The envelope's "data" decoded as the tool's shape; nullopt when it does not decode.
std::optional<std::vector<shopListItem>> parseShopListData(std::string_view result);
std::optional<std::vector<productListItem>> parseProductListData(std::string_view result);
std::optional<switchProductItem> parseSwitchProductData(std::string_view result);

}  // namespace zumira::model
