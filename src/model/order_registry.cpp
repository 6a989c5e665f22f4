/*
 * Keeps the order ids of one conversation in order of arrival, each open or cancelled. Tool
 * results feed the list: a create result is searched by pattern for its id, while a cancellation
 * takes its id from the call's arguments. LatestOrderID and validateOrderToolID read that same
 * list, so earlier results must be ingested before a later call is checked. The free functions
 * pull ids and intents out of text and hold no state.
 */
#include "model/order_registry.h"

#include <algorithm>

#include <re2/re2.h>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "model/json_args.h"
#include "model/order_guard.h"
#include "model/tool_names.h"

namespace zumira::model {
namespace {

// Six digits are the minimum, so a small number after 订单 is not read as an id: "订单号：12345678"
// gives 12345678, "订单 3 杯" gives nothing.
const RE2& UserOrderIDPattern() {
  static const RE2 re(R"re((?i)(?:orderId|order_id|订单号?)[:：\s]*["']?([0-9]{6,})["']?)re");
  return re;
}

// The value may be quoted or bare: "orderId":"123" and "orderId": 123 both give 123. The quoted
// key is the anchor, so no minimum length is needed.
const RE2& ResultOrderIDPattern() {
  static const RE2 re(R"re((?i)"orderId"\s*:\s*"?([0-9]+)"?)re");
  return re;
}

std::string FirstCapture(std::string_view text, const RE2& re) {
  re2::StringPiece digits;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re, &digits)) return "";
  return base::Trim(std::string_view(digits.data(), digits.size()));
}

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

void OrderRegistry::ingestToolResult(std::string_view tool, std::string_view args, std::string_view result) {
  std::string base = mcpToolBase(tool);
  if (base == "cancelorder") {
    ingestCancel(args, result);
  } else if (base == "createorder") {
    std::string id = extractOrderIDFromJSON(result);
    if (!id.empty()) ingestCreate(std::move(id));
  }
}

void OrderRegistry::ingestCreate(std::string id) { orders_.push_back(orderEntry{std::move(id), false}); }

void OrderRegistry::ingestCancel(std::string_view args, std::string_view result) {
  if (!mcpRespOK(result)) return;
  std::string id = parseOrderIDArg(args);
  if (id.empty()) return;
  // The loop does not stop at the first match: ingestCreate appends without looking for
  // duplicates, and an id listed twice must not stay open in one of its entries.
  for (auto& e : orders_) {
    if (e.id == id) e.cancelled = true;
  }
}

std::string OrderRegistry::LatestOrderID() const {
  // Walks from the back because new orders are appended: with 1001 open and 1002 cancelled it
  // returns 1001.
  for (auto it = orders_.rbegin(); it != orders_.rend(); ++it) {
    if (!it->cancelled) return it->id;
  }
  return orders_.empty() ? "" : orders_.back().id;
}

std::optional<base::Error> OrderRegistry::validateOrderToolID(std::string_view, std::string_view order_id) const {
  std::string id = base::Trim(order_id);
  if (id.empty()) return base::Error("orderId 不能为空");
  const orderEntry* found = nullptr;
  for (const auto& e : orders_) {
    if (e.id == id) {
      found = &e;
      break;
    }
  }
  // An id that was never registered passes, as an open one does; only a known cancellation
  // refuses.
  if (!found || !found->cancelled) return std::nullopt;
  std::string latest = LatestOrderID();
  if (!latest.empty() && latest != id) {
    return base::MakeError("orderId=%s 已取消；查询当前订单请使用 orderId=%s", id, latest);
  }
  return base::MakeError("orderId=%s 已取消", id);
}

bool IsOrderDetailIntent(std::string_view user_text) {
  std::string t = base::ToLowerASCII(base::Trim(user_text));
  if (t.empty()) return false;
  if (ContainsAny(t, {"订单详情", "查订单", "订单状态", "订单情况", "订单信息", "我的订单", "那单怎么样", "这单怎么样",
                      "刚才那单", "最新订单", "未支付", "未付款", "待支付", "支付了吗"})) {
    return true;
  }
  // The word 订单 alone is not enough; it needs a question word beside it, so "帮我看看订单" counts
  // through 看看.
  return t.find("订单") != std::string::npos && ContainsAny(t, {"怎么样", "如何", "查看", "查询", "看看"});
}

bool IsCancelOrderIntent(std::string_view user_text) {
  std::string_view t = base::TrimView(user_text);
  if (t.empty()) return false;
  if (ContainsAny(t, {"取消订单", "退单"})) return true;
  return t.find("取消") != std::string_view::npos && t.find("订单") != std::string_view::npos;
}

std::string ExtractOrderIDFromUser(std::string_view user_text) { return FirstCapture(user_text, UserOrderIDPattern()); }

std::string parseOrderIDArg(std::string_view args) {
  auto j = base::ParseJson(args);
  if (!j || !j->is_object()) return "";
  auto raw = rawMember(args, "orderId");
  if (!raw) return "";
  return parseOrderIDRaw(*raw);
}

std::string parseOrderIDRaw(std::string_view raw) {
  auto j = base::ParseJson(raw);
  if (!j) return "";
  if (j->is_string()) return base::Trim(j->get_ref<const std::string&>());
  // Returns the number's own text, not the parsed value, so an id too long for a 64-bit integer
  // keeps all its digits.
  if (j->is_number()) return base::Trim(raw);
  return "";
}

std::string extractOrderIDFromJSON(std::string_view result) {
  // An id inside "data" wins over one elsewhere in the envelope; the whole text is searched only
  // when "data" is absent or yields none.
  if (auto data = rawMember(result, "data"); data && !data->empty()) {
    std::string id = scanOrderIDInJSON(*data);
    if (!id.empty()) return id;
  }
  return scanOrderIDInJSON(result);
}

std::string scanOrderIDInJSON(std::string_view text) { return FirstCapture(text, ResultOrderIDPattern()); }

// A cancellation is never undone: an open incoming entry leaves a cancelled one as it is. Unknown
// orders go to the back and so count as newer for LatestOrderID. The guard's knowledge is not
// touched.
void OrderRegistry::Merge(const std::vector<orderEntry>& entries) {
  for (const auto& e : entries) {
    auto it = std::find_if(orders_.begin(), orders_.end(), [&](const orderEntry& o) { return o.id == e.id; });
    if (it == orders_.end()) {
      orders_.push_back(e);
    } else if (e.cancelled) {
      it->cancelled = true;
    }
  }
}

}  // namespace zumira::model
