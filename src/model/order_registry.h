// The chat's order registry: the order ids createOrder returned in one conversation, which of
// them were cancelled, and what the ordering guard knows by the end of the last turn; and the two
// tests of a user's words that ask for an order's details or for a cancellation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/order_guard.h"

namespace zumira::model {

struct orderEntry {
  std::string id;
  bool cancelled = false;
};

class OrderRegistry {
 public:
  // createOrder: records the id found in the result; cancelOrder: marks its id cancelled when the
  // result is a successful envelope.
  void ingestToolResult(std::string_view tool, std::string_view args, std::string_view result);
  void ingestCreate(std::string id);
  void ingestCancel(std::string_view args, std::string_view result);

  // The newest order not cancelled; else the newest; "" when empty.
  std::string LatestOrderID() const;
  // Refuses a detail query or cancellation of a cancelled order.
  std::optional<base::Error> validateOrderToolID(std::string_view tool, std::string_view order_id) const;

  const std::vector<orderEntry>& orders() const { return orders_; }
  // What the ordering guard of the next turn starts from.
  const guardKnowledge& guardKnown() const { return guard_; }
  void setGuardKnown(guardKnowledge known) { guard_ = std::move(known); }
  void Clear() {
    orders_.clear();
    guard_ = {};
  }
  // Takes over the orders of another registry that this one lacks, and their cancellations.
  void Merge(const std::vector<orderEntry>& entries);

 private:
  std::vector<orderEntry> orders_;
  guardKnowledge guard_;
};

bool IsOrderDetailIntent(std::string_view user_text);
bool IsCancelOrderIntent(std::string_view user_text);
// The digits after orderId / order_id / 订单 / 订单号 (at least 6), or "".
std::string ExtractOrderIDFromUser(std::string_view user_text);
// The "orderId" member of an arguments object: a string trimmed, a number as written, else "".
std::string parseOrderIDArg(std::string_view args);
std::string parseOrderIDRaw(std::string_view raw);
// An order id in a createOrder result: inside "data" first, else anywhere in the text.
std::string extractOrderIDFromJSON(std::string_view result);
std::string scanOrderIDInJSON(std::string_view text);

}  // namespace zumira::model
