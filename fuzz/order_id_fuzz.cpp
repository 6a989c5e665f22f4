// Arbitrary user words, tool arguments and tool results through the order-id scanners, the order
// registry and the ordering guard.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "fuzz_support.h"
#include "model/order_guard.h"
#include "model/order_registry.h"

namespace {

using zumira::fuzz::Check;

// An empty string passes, because the loop never runs; the checks on scanned and created ids rely
// on this to accept "no id found".
bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumira;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string user = model::ExtractOrderIDFromUser(text);
  // Empty means no id was found; otherwise "123456" passes, while "12345" fails on length and
  // "12345a" on its last character.
  Check(user.empty() || (user.size() >= 6 && AllDigits(user)), "user order id not six or more digits");
  std::string scanned = model::scanOrderIDInJSON(text);
  Check(AllDigits(scanned), "scanned order id not digits");
  std::string created = model::extractOrderIDFromJSON(text);
  Check(AllDigits(created), "created order id not digits");
  std::string arg = model::parseOrderIDArg(text);
  Check(base::Trim(arg) == arg, "argument order id not trimmed");
  (void)model::parseOrderIDRaw(text);
  (void)model::IsOrderDetailIntent(text);
  (void)model::IsCancelOrderIntent(text);

  // The same bytes as arguments and as results of every order tool.
  model::OrderRegistry reg;
  // Guard and registry outlive the loop, so each tool is validated against whatever the earlier
  // tools' results left behind; the order of the list matters.
  model::orderCtx guard;
  for (const char* tool : {"queryShopList", "searchProductForMcp", "switchProduct", "previewOrder", "createOrder",
                           "queryOrderDetailInfo", "cancelOrder"}) {
    (void)guard.validateToolCall(tool, text);
    guard.ingestToolResult(tool, text, text);
    reg.ingestToolResult(tool, text, text);
    (void)reg.validateOrderToolID(tool, arg);
  }
  // Each key must repeat the deptID of its own entry, and 0 is refused as a key; an empty map
  // passes.
  for (const auto& [id, shop] : guard.shops()) Check(id != 0 && id == shop.deptID, "store id 0 or mismatched");
  std::string latest = reg.LatestOrderID();
  // Compares two booleans: either there are no orders and no latest id, or there are both.
  Check(reg.orders().empty() == latest.empty(), "latest order id and registry disagree");
  return 0;
}
