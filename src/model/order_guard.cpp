#include "model/order_guard.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "model/json_args.h"
#include "model/tool_names.h"

namespace zumira::model {
namespace {

using base::Json;
using base::JsonRecord;

struct orderProduct {
  int64_t productId = 0;
  std::string skuCode;
};

struct orderArgs {
  int64_t deptId = 0;
  std::vector<orderProduct> productList;
};

struct switchArgs {
  int64_t deptId = 0;
  int64_t productId = 0;
};

base::Result<orderArgs> parseOrderArgs(std::string_view args) {
  auto j = parseJsonObject(args, "orderArgs");
  if (!j) return base::Fail(j.error());
  orderArgs out;
  JsonRecord rec(*j, "orderArgs");
  if (auto st = rec.Int("deptId", out.deptId); !st) return base::Fail(st.error());
  const Json* list = rec.Find("productList");
  if (list && !list->is_null()) {
    if (!list->is_array()) return base::Fail(rec.TypeError("productList", *list, "[]orderProduct"));
    for (const auto& e : *list) {
      auto item = JsonRecord::Of(e, "orderArgs.productList");
      if (!item) return base::Fail(item.error());
      orderProduct p;
      if (auto st = item->Int("productId", p.productId); !st) return base::Fail(st.error());
      if (auto st = item->String("skuCode", p.skuCode); !st) return base::Fail(st.error());
      out.productList.push_back(std::move(p));
    }
  }
  return out;
}

base::Result<switchArgs> parseSwitchArgs(std::string_view args) {
  auto j = parseJsonObject(args, "switchArgs");
  if (!j) return base::Fail(j.error());
  switchArgs out;
  JsonRecord rec(*j, "switchArgs");
  if (auto st = rec.Int("deptId", out.deptId); !st) return base::Fail(st.error());
  if (auto st = rec.Int("productId", out.productId); !st) return base::Fail(st.error());
  return out;
}

// The "data" member of a result object, or nullopt when the text is no object.
std::optional<Json> envelopeData(std::string_view result) {
  auto j = parseJsonObject(result, "mcpResp");
  if (!j) return std::nullopt;
  JsonRecord rec(*j, "mcpResp");
  const Json* data = rec.Find("data");
  return data ? *data : Json();
}

template <class Item, class Fill>
std::optional<std::vector<Item>> decodeList(std::string_view result, const char* where, Fill fill) {
  auto data = envelopeData(result);
  if (!data) return std::nullopt;
  std::vector<Item> out;
  if (data->is_null()) return out;
  if (!data->is_array()) return std::nullopt;
  for (const auto& e : *data) {
    auto rec = JsonRecord::Of(e, where);
    if (!rec) return std::nullopt;
    Item item;
    if (!fill(*rec, item)) return std::nullopt;
    out.push_back(std::move(item));
  }
  return out;
}

bool fillProduct(const JsonRecord& rec, productListItem& p) {
  return rec.Int("productId", p.productId) && rec.String("productName", p.productName) &&
         rec.String("skuCode", p.skuCode);
}

}  // namespace

base::Result<int64_t> parseDeptID(std::string_view args) {
  auto j = parseJsonObject(args, "deptArgs");
  if (!j) return base::Fail(j.error());
  int64_t dept = 0;
  if (auto st = JsonRecord(*j, "deptArgs").Int("deptId", dept); !st) return base::Fail(st.error());
  return dept;
}

bool mcpRespOK(std::string_view result) {
  auto j = parseJsonObject(result, "mcpResp");
  if (!j) return false;
  JsonRecord rec(*j, "mcpResp");
  int64_t code = 0;
  bool success = false;
  if (!rec.Int("code", code) || !rec.Bool("success", success)) return false;
  return code == 0 && success;
}

std::optional<std::vector<shopListItem>> parseShopListData(std::string_view result) {
  return decodeList<shopListItem>(result, "shopListItem", [](const JsonRecord& rec, shopListItem& s) {
    return rec.Int("deptId", s.deptId) && rec.String("deptName", s.deptName);
  });
}

std::optional<std::vector<productListItem>> parseProductListData(std::string_view result) {
  return decodeList<productListItem>(result, "productListItem", fillProduct);
}

std::optional<switchProductItem> parseSwitchProductData(std::string_view result) {
  auto data = envelopeData(result);
  if (!data) return std::nullopt;
  auto rec = JsonRecord::Of(*data, "switchProductItem");
  if (!rec) return std::nullopt;
  switchProductItem item;
  if (!fillProduct(*rec, item)) return std::nullopt;
  return item;
}

std::optional<base::Error> orderCtx::validateToolCall(std::string_view tool, std::string_view args) const {
  std::string base = mcpToolBase(tool);
  if (base == "createorder" || base == "previeworder") return validateOrderArgs(args);
  if (base == "switchproduct") return validateSwitchProduct(args);
  if (base == "searchproductformcp" || base == "queryproductdetailinfo") return validateDeptOnly(args);
  return std::nullopt;
}

std::optional<base::Error> orderCtx::validateDeptOnly(std::string_view args) const {
  if (known_.shops.empty()) {
    return base::Error(
        "尚未调用 queryShopList，禁止直接 searchProductForMcp/queryProductDetailInfo；请先查附近门店获取真实 deptId");
  }
  auto dept = parseDeptID(args);
  if (!dept) return base::MakeError("无法解析 deptId: %w", dept.error());
  if (known_.shops.contains(*dept)) return std::nullopt;
  return base::MakeError("deptId=%d 不在最近一次 queryShopList 返回的门店列表中，可用 deptId：%s", *dept, shopIDList());
}

std::optional<base::Error> orderCtx::validateOrderArgs(std::string_view args) const {
  if (known_.shops.empty()) {
    return base::Error("尚未有门店列表，请先调用 queryShopList 并由用户确认门店后再 previewOrder/createOrder");
  }
  auto parsed = parseOrderArgs(args);
  if (!parsed) return base::MakeError("参数 JSON 无效: %w", parsed.error());
  int64_t dept = parsed->deptId;
  auto shop = known_.shops.find(dept);
  if (shop == known_.shops.end()) {
    return base::MakeError("deptId=%d 与已选门店不一致；queryShopList 返回的 deptId：%s", dept, shopIDList());
  }
  auto products = known_.productsByDept.find(dept);
  if (products == known_.productsByDept.end() || products->second.empty()) {
    return base::MakeError("门店 %s（deptId=%d）尚无商品检索结果，请先对该 deptId 调用 searchProductForMcp",
                           shop->second.deptName, dept);
  }
  if (parsed->productList.empty()) return base::Error("productList 不能为空");
  for (size_t i = 0; i < parsed->productList.size(); ++i) {
    const orderProduct& p = parsed->productList[i];
    auto known = products->second.find(p.productId);
    if (known == products->second.end()) {
      return base::MakeError("productId=%d 不在门店 deptId=%d 的 searchProductForMcp 结果中；可用 productId：%s",
                             p.productId, dept, productIDList(dept));
    }
    if (base::IsBlank(p.skuCode)) return base::MakeError("productList[%d] 缺少 skuCode", i);
    const std::string& locked = known->second.skuCode;
    if (p.skuCode != locked) {
      return base::MakeError("productId=%d 的 skuCode 必须为 %q（当前锁定值），禁止改为 %q", p.productId, locked,
                             p.skuCode);
    }
    if (p.skuCode.starts_with("2-1_")) {
      return base::MakeError("skuCode 不得使用属性位编码 %q，须使用当前锁定的 %q", p.skuCode, locked);
    }
  }
  return std::nullopt;
}

std::optional<base::Error> orderCtx::validateSwitchProduct(std::string_view args) const {
  if (auto refusal = validateDeptOnly(args)) return refusal;
  auto parsed = parseSwitchArgs(args);
  if (!parsed) return base::MakeError("无法解析 switchProduct 参数: %w", parsed.error());
  if (parsed->productId == 0) return base::Error("switchProduct 缺少 productId");
  auto products = known_.productsByDept.find(parsed->deptId);
  if (products == known_.productsByDept.end() || products->second.empty()) {
    return base::MakeError("门店 deptId=%d 尚无商品检索结果，请先对该 deptId 调用 searchProductForMcp", parsed->deptId);
  }
  if (products->second.contains(parsed->productId)) return std::nullopt;
  return base::MakeError("productId=%d 不在门店 deptId=%d 的已选商品中；可用 productId：%s", parsed->productId,
                         parsed->deptId, productIDList(parsed->deptId));
}

void orderCtx::ingestToolResult(std::string_view tool, std::string_view args, std::string_view result) {
  if (!mcpRespOK(result)) return;
  std::string base = mcpToolBase(tool);
  if (base == "queryshoplist") {
    ingestShopList(result);
  } else if (base == "switchproduct") {
    ingestSwitchProduct(args, result);
  } else if (base == "searchproductformcp") {
    ingestSearchProducts(args, result);
  }
}

void orderCtx::ingestShopList(std::string_view result) {
  auto items = parseShopListData(result);
  if (!items || items->empty()) return;
  known_.shops.clear();
  known_.productsByDept.clear();
  for (auto& it : *items) {
    if (it.deptId == 0) continue;
    known_.shops[it.deptId] = shopRecord{it.deptId, std::move(it.deptName)};
  }
}

void orderCtx::ingestSearchProducts(std::string_view args, std::string_view result) {
  auto dept = parseDeptID(args);
  if (!dept || *dept == 0) return;
  auto items = parseProductListData(result);
  if (!items || items->empty()) return;
  auto& table = known_.productsByDept[*dept];
  for (auto& it : *items) {
    if (it.productId == 0 || base::IsBlank(it.skuCode)) continue;
    table[it.productId] = productRecord{it.productId, std::move(it.productName), std::move(it.skuCode)};
  }
}

void orderCtx::ingestSwitchProduct(std::string_view args, std::string_view result) {
  auto parsed = parseSwitchArgs(args);
  if (!parsed || parsed->deptId == 0 || parsed->productId == 0) return;
  auto item = parseSwitchProductData(result);
  if (!item || base::IsBlank(item->skuCode)) return;
  auto dept = known_.productsByDept.find(parsed->deptId);
  if (dept == known_.productsByDept.end()) return;
  auto entry = dept->second.find(parsed->productId);
  if (entry == dept->second.end()) return;
  std::string name = base::Trim(item->productName);
  if (!name.empty()) entry->second.productName = std::move(name);
  entry->second.skuCode = item->skuCode;
}

std::string orderCtx::shopIDList() const {
  std::vector<std::string> ids;
  ids.reserve(known_.shops.size());
  for (const auto& [id, _] : known_.shops) ids.push_back(std::to_string(id));
  return base::JoinStrings(ids, ", ");
}

std::string orderCtx::productIDList(int64_t dept) const {
  std::vector<std::string> ids;
  auto it = known_.productsByDept.find(dept);
  if (it != known_.productsByDept.end()) {
    for (const auto& [id, _] : it->second) ids.push_back(std::to_string(id));
  }
  return base::JoinStrings(ids, ", ");
}

}  // namespace zumira::model
