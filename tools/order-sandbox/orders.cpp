/*
 * Answers a fixed set of ordering tools from a catalog and keeps the orders created in memory.
 * Call picks a handler by name; the handler reads its input through Args, looks up stores,
 * products and coupons, and returns an envelope with code, success, msg and data. Preview and
 * Create both price through BuildQuote, so the same input gives the same amounts. Orders live in
 * orders_ under mu_ and keep pointers to catalog entries, so the catalog has to stay unchanged
 * while they exist. Failures are passed up as finished envelopes that a handler can return as they
 * are.
 */
#include "orders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <expected>
#include <set>

#include "base/format.h"
#include "base/strings.h"

namespace zumira::sandbox {
namespace {

using nlohmann::json;

// These codes go into the envelope's code field; the HTTP reply that carries such a failure still
// has status 200.
constexpr int kBadArgs = 400;
constexpr int kNotFound = 404;
constexpr int kConflict = 409;
constexpr int kFull = 503;
// Both limits are published in the tool schema and enforced in BuildQuote. Together they cap an
// order at 50 × 99 = 4950 units.
constexpr size_t kMaxLines = 50;
constexpr int64_t kMaxAmount = 99;

Out Envelope(int code, bool success, const std::string& msg, Out data) {
  Out env = Out::object();
  env["code"] = code;
  env["success"] = success;
  env["msg"] = msg;
  env["data"] = std::move(data);
  return env;
}

Out Ok(Out data, const std::string& msg = "成功") { return Envelope(0, true, msg, std::move(data)); }

// A list result: `none` is the message when the list is empty.
Out OkList(Out list, const std::string& none) {
  // Read before the list is moved away in the next statement.
  bool empty = list.empty();
  return Ok(std::move(list), empty ? none : "成功");
}

// The null pointer becomes a JSON null, so data is present in failures too.
Out Failure(int code, const std::string& msg) { return Envelope(code, false, msg, nullptr); }

// The parser stores non-negative integers as unsigned, and reading 9223372036854775808 as int64_t
// would wrap to a negative number, so anything above INT64_MAX is refused. 3.0 is a floating-point
// value and is refused as well.
bool IsInt64(const json& v) {
  return v.is_number_integer() && !(v.is_number_unsigned() && v.get<uint64_t>() > INT64_MAX);
}

// Reads tool arguments by name; the first problem becomes a failure envelope.
class Args {
 public:
  explicit Args(const json& a) : a_(a) {
    // With the error set here, the typed readers below return their empty value without looking at
    // the input.
    if (!a_.is_object()) err_ = Failure(kBadArgs, "参数必须是 JSON 对象");
  }

  // An explicit null counts as absent. This does not consult or set the error, so a caller that
  // uses it directly must report problems itself.
  const json* Get(const char* key) const {
    if (!a_.is_object()) return nullptr;
    auto it = a_.find(key);
    return it == a_.end() || it->is_null() ? nullptr : &*it;
  }

  // Returns 0 on failure, which cannot be mistaken for a real id because accepted ids start at 1.
  int64_t Id(const char* key) {
    if (err_) return 0;
    const json* v = Get(key);
    if (!v) return Fail(base::Format("缺少参数 %s", key)), 0;
    if (!IsInt64(*v) || v->get<int64_t>() <= 0) return Fail(base::Format("参数 %s 必须是正整数", key)), 0;
    return v->get<int64_t>();
  }

  double Coordinate(const char* key, double limit) {
    if (err_) return 0;
    const json* v = Get(key);
    if (!v) return Fail(base::Format("缺少参数 %s", key)), 0;
    if (!v->is_number()) return Fail(base::Format("参数 %s 必须是数字", key)), 0;
    double d = v->get<double>();
    // The bounds themselves are allowed. Written as a negated range so that NaN, which fails both
    // comparisons, is refused too.
    if (!(d >= -limit && d <= limit)) return Fail(base::Format("参数 %s 超出范围（-%v 到 %v）", key, limit, limit)), 0;
    return d;
  }

  // Absent, null and blank text all give an empty string without an error; only a value of another
  // type fails.
  std::string OptText(const char* key) {
    if (err_) return "";
    const json* v = Get(key);
    if (!v) return "";
    if (!v->is_string()) return Fail(base::Format("参数 %s 必须是字符串", key)), "";
    return base::Trim(v->get<std::string>());
  }

  // An order id: digits, as a string or a non-negative integer.
  std::string OrderId(const char* key) {
    if (err_) return "";
    const json* v = Get(key);
    std::string id;
    if (!v) return Fail(base::Format("缺少参数 %s", key)), "";
    if (v->is_string()) {
      id = base::Trim(v->get<std::string>());
    } else if (v->is_number_integer() && (v->is_number_unsigned() || v->get<int64_t>() >= 0)) {
      // The integer 1200 becomes the text "1200", so both spellings of an id find the same order.
      // Negative numbers and fractions take the branch below.
      id = v->dump();
    } else {
      return Fail(base::Format("参数 %s 必须是字符串", key)), "";
    }
    // Ids made by Create have an eight-digit date and at least eight sequence digits, so 32 leaves
    // room. The limit also bounds the text that is echoed in the "not found" message.
    bool digits = !id.empty() && id.size() <= 32 &&
                  std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return Fail(base::Format("参数 %s 必须是数字订单号", key)), "";
    return id;
  }

  // A list of texts; absent gives an empty list.
  std::vector<std::string> OptTexts(const char* key) {
    std::vector<std::string> out;
    if (err_) return out;
    const json* v = Get(key);
    if (!v) return out;
    if (!v->is_array()) return Fail(base::Format("参数 %s 必须是字符串数组", key)), out;
    for (const auto& e : *v) {
      // One wrong element discards the whole list, including the texts already read.
      if (!e.is_string()) return Fail(base::Format("参数 %s 必须是字符串数组", key)), std::vector<std::string>{};
      // Blank entries stay in the list as empty strings; the callers skip them.
      out.push_back(base::Trim(e.get<std::string>()));
    }
    return out;
  }

  void Fail(const std::string& msg, int code = kBadArgs) {
    // The first problem wins. A handler can therefore read several arguments in a row and check
    // err() once before using any of them.
    if (!err_) err_ = Failure(code, msg);
  }
  const std::optional<Out>& err() const { return err_; }

 private:
  // A reference, so the JSON passed in must outlive this object; pointers returned by Get lead
  // into that same JSON.
  const json& a_;
  std::optional<Out> err_;
};

// Great-circle distance by the haversine formula, with angles in degrees. One degree of latitude
// on the same meridian gives 6371000 × π / 180, about 111195 metres.
double DistanceMeters(double lat1, double lng1, double lat2, double lng2) {
  constexpr double kEarthRadius = 6371000.0;
  constexpr double kRad = M_PI / 180.0;
  double dlat = (lat2 - lat1) * kRad, dlng = (lng2 - lng1) * kRad;
  double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
             std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dlng / 2) * std::sin(dlng / 2);
  // Rounding can lift the root slightly above 1 for opposite points on the globe. asin would then
  // return NaN, which would also upset the sort by distance in ShopList.
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

// The local time now, formatted by strftime.
std::string LocalTimeText(const char* format) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // Fills a local struct, so handlers on different threads do not share the static buffer that
  // localtime uses.
  localtime_r(&t, &tm);
  // Holds 31 characters and a terminator; the longest format used here yields 19. If a format
  // produced more, strftime would leave the contents unspecified.
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

std::string Now() { return LocalTimeText("%Y-%m-%d %H:%M:%S"); }
std::string Today() { return LocalTimeText("%Y%m%d"); }

// True when every word occurs in the product's name, a tag or an option name.
bool Matches(const Product& p, const std::vector<std::string>& words) {
  // Different words may match in different places, such as one in the name and another in an
  // option. With no words the loop is skipped and the product matches. Case is ignored for ASCII
  // letters only.
  for (const auto& w : words) {
    bool found = base::ContainsFoldASCII(p.productName, w);
    for (size_t i = 0; !found && i < p.tags.size(); ++i) found = base::ContainsFoldASCII(p.tags[i], w);
    for (const auto& a : p.attributes) {
      for (size_t i = 0; !found && i < a.options.size(); ++i) found = base::ContainsFoldASCII(a.options[i].name, w);
    }
    if (!found) return false;
  }
  return true;
}

// The store deptId names; a failure envelope when there is none.
std::expected<const Store*, Out> StoreOf(const Catalog& cat, int64_t dept_id) {
  if (const Store* store = cat.FindStore(dept_id)) return store;
  return std::unexpected(Failure(kNotFound, base::Format("门店不存在：deptId=%d", dept_id)));
}

// The product productId names among those a store sells; a failure envelope when there is none.
std::expected<const Product*, Out> ProductOf(const Catalog& cat, const Store& store, int64_t product_id) {
  if (const Product* p = cat.FindProduct(store, product_id)) return p;
  return std::unexpected(Failure(kNotFound, base::Format("门店 %s 没有商品 productId=%d", store.deptName, product_id)));
}

// A product together with the store it is asked about.
struct Listing {
  const Store* store = nullptr;
  const Product* product = nullptr;
};

// The store is resolved first, so when both ids are wrong the message is about deptId.
std::expected<Listing, Out> ListingOf(const Catalog& cat, int64_t dept_id, int64_t product_id) {
  auto store = StoreOf(cat, dept_id);
  if (!store) return std::unexpected(store.error());
  auto product = ProductOf(cat, **store, product_id);
  if (!product) return std::unexpected(product.error());
  return Listing{*store, *product};
}

Out StoreItem(const Store& s) {
  Out o = Out::object();
  o["deptId"] = s.deptId;
  o["deptName"] = s.deptName;
  o["address"] = s.address;
  o["businessHours"] = s.businessHours;
  o["latitude"] = s.latitude;
  o["longitude"] = s.longitude;
  return o;
}

Out LineItem(const OrderDesk::Line& l) {
  Out o = Out::object();
  o["productId"] = l.product->productId;
  o["productName"] = l.product->productName;
  o["skuCode"] = l.sku->skuCode;
  o["skuName"] = l.product->SkuName(*l.sku);
  o["amount"] = l.amount;
  o["price"] = Yuan(l.sku->price);
  // The same product of price and amount that BuildQuote adds to the total, so the lines add up to
  // totalAmount.
  o["totalPrice"] = Yuan(l.sku->price * l.amount);
  return o;
}

Out CouponItem(const Coupon& c) {
  Out o = Out::object();
  o["couponCode"] = c.couponCode;
  o["couponName"] = c.couponName;
  o["discountAmount"] = Yuan(c.discount);
  o["threshold"] = Yuan(c.threshold);
  return o;
}

// The money part shared by preview, create and detail.
void PutMoney(Out& o, const OrderDesk::Quote& q) {
  Out lines = Out::array();
  for (const auto& l : q.lines) lines.push_back(LineItem(l));
  o["productList"] = std::move(lines);
  Out used = Out::array();
  for (const auto* c : q.coupons) used.push_back(CouponItem(*c));
  o["couponList"] = std::move(used);
  o["totalAmount"] = Yuan(q.total);
  o["discountAmount"] = Yuan(q.discount);
  // Cannot fall below zero, since BuildQuote caps the discount at the total.
  o["payAmount"] = Yuan(q.total - q.discount);
}

// Store, lines and coupons of a preview or an order; a failure envelope when anything is wrong.
std::optional<Out> BuildQuote(const Catalog& cat, Args& args, OrderDesk::Quote& q) {
  // An empty return means success. On failure q may be partly filled, and both callers drop it.
  int64_t dept_id = args.Id("deptId");
  if (args.err()) return args.err();
  auto store = StoreOf(cat, dept_id);
  if (!store) return store.error();
  // Must be set before the loop, which looks products up in this store.
  q.store = *store;

  const json* list = args.Get("productList");
  if (!list) return Failure(kBadArgs, "缺少参数 productList");
  if (!list->is_array()) return Failure(kBadArgs, "参数 productList 必须是数组");
  if (list->empty()) return Failure(kBadArgs, "productList 不能为空");
  if (list->size() > kMaxLines) return Failure(kBadArgs, base::Format("productList 最多 %d 项", kMaxLines));
  for (size_t i = 0; i < list->size(); ++i) {
    const json& e = (*list)[i];
    if (!e.is_object()) return Failure(kBadArgs, base::Format("productList[%d] 必须是对象", i));
    // Each entry gets its own reader, so that its error can be prefixed with the zero-based
    // position, as in "productList[0]: ...".
    Args item(e);
    int64_t product_id = item.Id("productId");
    if (item.err())
      return Failure(kBadArgs, base::Format("productList[%d]: %s", i, (*item.err())["msg"].get<std::string>()));
    const json* sku = item.Get("skuCode");
    if (!sku || !sku->is_string() || base::IsBlank(sku->get<std::string>())) {
      return Failure(kBadArgs, base::Format("productList[%d]: skuCode 必须是非空字符串", i));
    }
    // An absent or null amount means one, although the published schema lists the field as
    // required.
    int64_t amount = 1;
    if (const json* a = item.Get("amount")) {
      // The integer test comes first, so the reads after it cannot wrap around.
      if (!IsInt64(*a) || a->get<int64_t>() < 1 || a->get<int64_t>() > kMaxAmount) {
        return Failure(kBadArgs, base::Format("productList[%d]: amount 必须是 1 到 %d 的整数", i, kMaxAmount));
      }
      amount = a->get<int64_t>();
    }
    auto product = ProductOf(cat, *q.store, product_id);
    if (!product) return product.error();
    const Product* p = *product;
    std::string code = sku->get<std::string>();
    const Sku* s = p->FindSku(code);
    // An attribute option's code was sent where a variant's code belongs. This gets its own
    // message pointing to switchProduct, since a plain "not found" would not tell the client how
    // to go on.
    if (!s && p->FindOption(code, nullptr)) {
      return Failure(kBadArgs,
                     base::Format("skuCode 不能使用规格属性编码 %s，请先调用 switchProduct 获取规格的 skuCode", code));
    }
    if (!s) return Failure(kNotFound, base::Format("商品 %s 没有规格 skuCode=%s", p->productName, code));
    // A variant that is listed twice gives two lines, and both count towards the total. The 1 to
    // 99 limit applies to each line on its own.
    q.lines.push_back({p, s, amount});
    q.total += s->price * amount;
  }

  // Coupons come after all lines because their thresholds are compared with the finished total.
  std::vector<std::string> codes = args.OptTexts("couponCodeList");
  if (args.err()) return args.err();
  std::set<std::string> seen;
  for (const auto& code : codes) {
    if (code.empty()) continue;
    // Codes were trimmed when read, so two spellings that differ only in outer spaces count as
    // duplicates.
    if (!seen.insert(code).second) return Failure(kBadArgs, "优惠券重复：" + code);
    const Coupon* c = cat.FindCoupon(code);
    if (!c) return Failure(kNotFound, "优惠券不存在：" + code);
    // Compared with the total before any discount, so the order of the coupons does not matter.
    // With a total of 3000, coupons of 500 from 2500 and 800 from 3000 both apply and take off
    // 1300.
    if (q.total < c->threshold) {
      return Failure(kBadArgs,
                     base::Format("优惠券 %s 未满足使用门槛：订单满 %v 元可用", c->couponName, Yuan(c->threshold)));
    }
    q.coupons.push_back(c);
    q.discount += c->discount;
  }
  // Coupons of 600 and 700 on a total of 1000 add up to 1300; the cap makes that 1000, so 0 is
  // left to pay.
  q.discount = std::min(q.discount, q.total);
  return std::nullopt;
}

// Describes one JSON object; a property not named in required is optional for the client. It
// serves both for a tool's whole input and for the entries of productList.
Out Schema(Out properties, std::vector<std::string> required) {
  Out s = Out::object();
  s["type"] = "object";
  s["properties"] = std::move(properties);
  s["required"] = std::move(required);
  return s;
}

// nlohmann turns a braced list of pairs into an object when the first item of each pair is a
// string; the other literals here depend on this as well.
Out Prop(const char* type, const char* description) { return Out{{"type", type}, {"description", description}}; }

Out ProductListProp() {
  Out item =
      Schema(Out{{"amount", Out{{"type", "integer"}, {"minimum", 1}, {"maximum", kMaxAmount}, {"description", "数量"}}},
                 {"productId", Prop("integer", "商品 ID，来自 searchProductForMcp")},
                 {"skuCode", Prop("string", "规格编码，来自 searchProductForMcp 或 switchProduct")}},
             {"productId", "skuCode", "amount"});
  // The bounds come from the constants BuildQuote checks, so a changed limit shows up in both
  // places.
  return Out{{"type", "array"}, {"description", "商品列表"}, {"minItems", 1}, {"maxItems", kMaxLines}, {"items", item}};
}

Out CouponListProp() {
  return Out{{"type", "array"},
             {"description", "优惠券编码列表（可选），来自 previewOrder 的 availableCouponList"},
             {"items", Out{{"type", "string"}}}};
}

Out Tool(const char* name, const char* description, Out schema) {
  return Out{{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

}  // namespace

OrderDesk::OrderDesk(Catalog catalog, std::string pay_base, size_t max_orders)
    : catalog_(std::move(catalog)), pay_base_(std::move(pay_base)), max_orders_(max_orders) {}

// Uses no desk state and builds the list anew on each call. Tool names must match those tested in
// Call, and property names must match the keys the handlers read, so a new tool has to be added in
// both places.
Out OrderDesk::ToolList() {
  Out dept = Prop("integer", "门店 ID（deptId），来自 queryShopList");
  Out lat = Prop("number", "纬度，如 39.9087");
  Out lng = Prop("number", "经度，如 116.3975");
  Out order_id = Prop("string", "订单号（orderId），来自 createOrder");
  Out tools = Out::array();
  tools.push_back(Tool(
      "queryShopList",
      "按经纬度查询附近门店，按距离由近到远排列；可用 deptName 按门店名筛选。返回 deptId、门店名、地址和距离（米）。",
      Schema(Out{{"latitude", lat}, {"longitude", lng}, {"deptName", Prop("string", "门店名关键词（可选），如 国贸")}},
             {"latitude", "longitude"})));
  tools.push_back(Tool(
      "searchProductForMcp",
      "在门店内搜索商品：query 的每个关键词（空格分隔）都须出现在商品名、标签或规格名中；query 为空时列出全部商品。"
      "返回 productId、productName、默认规格的 skuCode 和价格。",
      Schema(Out{{"deptId", dept}, {"query", Prop("string", "搜索关键词，如 拿铁；可为空")}}, {"deptId"})));
  tools.push_back(
      Tool("queryProductDetailInfo", "查询门店内商品的详情和可选规格（杯型、温度等）。更换规格请调用 switchProduct。",
           Schema(Out{{"deptId", dept}, {"productId", Prop("integer", "商品 ID，来自 searchProductForMcp")}},
                  {"deptId", "productId"})));
  tools.push_back(Tool("switchProduct",
                       "为商品选择规格（如大杯、冰），返回该规格的 skuCode 和价格；下单时须使用这个 skuCode。",
                       Schema(Out{{"deptId", dept},
                                  {"productId", Prop("integer", "商品 ID，来自 searchProductForMcp")},
                                  {"attributeCodeList", Out{{"type", "array"},
                                                            {"description",
                                                             "要选的规格编码或规格名，来自 queryProductDetailInfo 的 "
                                                             "attributes，如 [\"2-1_102\"] 或 [\"大杯\", \"冰\"]"},
                                                            {"items", Out{{"type", "string"}}}}}},
                              {"deptId", "productId", "attributeCodeList"})));
  tools.push_back(
      Tool("previewOrder", "预览订单：计算商品金额、优惠券抵扣和应付金额，并列出可用的优惠券。",
           Schema(Out{{"deptId", dept}, {"productList", ProductListProp()}, {"couponCodeList", CouponListProp()}},
                  {"deptId", "productList"})));
  tools.push_back(Tool("createOrder",
                       "创建订单（待支付），返回 orderId 和支付链接 payOrderUrl。请先 previewOrder 并由用户确认。",
                       Schema(Out{{"deptId", dept},
                                  {"latitude", lat},
                                  {"longitude", lng},
                                  {"productList", ProductListProp()},
                                  {"couponCodeList", CouponListProp()}},
                              {"deptId", "latitude", "longitude", "productList"})));
  tools.push_back(Tool("queryOrderDetailInfo", "查询订单详情：状态（待支付/已取消）、商品、金额和取餐码。",
                       Schema(Out{{"orderId", order_id}}, {"orderId"})));
  tools.push_back(Tool("cancelOrder", "取消待支付的订单。", Schema(Out{{"orderId", order_id}}, {"orderId"})));
  return tools;
}

// Empty only for an unknown name, compared exactly and with case. Bad arguments still give an
// envelope, which lets the HTTP side tell a missing tool from a failed one.
std::optional<Out> OrderDesk::Call(const std::string& tool, const json& args) {
  if (tool == "queryShopList") return ShopList(args);
  if (tool == "searchProductForMcp") return SearchProducts(args);
  if (tool == "queryProductDetailInfo") return ProductDetail(args);
  if (tool == "switchProduct") return SwitchProduct(args);
  if (tool == "previewOrder") return Preview(args);
  if (tool == "createOrder") return Create(args);
  if (tool == "queryOrderDetailInfo") return Detail(args);
  if (tool == "cancelOrder") return Cancel(args);
  return std::nullopt;
}

// There is no distance limit: every store that passes the name filter is returned, however far
// away.
Out OrderDesk::ShopList(const json& raw) const {
  Args args(raw);
  double lat = args.Coordinate("latitude", 90);
  double lng = args.Coordinate("longitude", 180);
  std::string name = args.OptText("deptName");
  if (args.err()) return *args.err();
  std::vector<std::pair<double, const Store*>> found;
  for (const auto& s : catalog_.stores) {
    if (!name.empty() && !base::ContainsFoldASCII(s.deptName, name)) continue;
    found.emplace_back(DistanceMeters(lat, lng, s.latitude, s.longitude), &s);
  }
  // Only distances are compared, and stores at equal distance keep their catalog order.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Out list = Out::array();
  for (const auto& [d, s] : found) {
    Out o = StoreItem(*s);
    // Rounded to whole metres only after sorting, so stores 120.6 and 121.4 metres away both show
    // 121 yet stay in the right order.
    o["distance"] = std::llround(d);
    list.push_back(std::move(o));
  }
  return OkList(std::move(list), "附近没有符合条件的门店");
}

Out OrderDesk::SearchProducts(const json& raw) const {
  Args args(raw);
  int64_t dept_id = args.Id("deptId");
  std::string query = args.OptText("query");
  if (args.err()) return *args.err();
  auto store = StoreOf(catalog_, dept_id);
  if (!store) return store.error();
  // An empty query yields no words, which Matches accepts for each product, so the whole range of
  // the store is listed.
  std::vector<std::string> words = base::Fields(query);
  Out list = Out::array();
  for (int64_t id : (*store)->productIds) {
    // Each id a store lists must exist in the catalog's products, since at() throws for a missing
    // one.
    const Product& p = catalog_.products.at(id);
    if (!Matches(p, words)) continue;
    // The first variant serves as the default, here as in ProductDetail and SwitchProduct. A
    // product therefore needs at least one.
    const Sku& sku = p.skus.front();
    Out o = Out::object();
    o["productId"] = p.productId;
    o["productName"] = p.productName;
    o["skuCode"] = sku.skuCode;
    o["skuName"] = p.SkuName(sku);
    o["price"] = Yuan(sku.price);
    o["description"] = p.description;
    list.push_back(std::move(o));
  }
  return OkList(std::move(list), "没有找到匹配的商品");
}

Out OrderDesk::ProductDetail(const json& raw) const {
  Args args(raw);
  int64_t dept_id = args.Id("deptId");
  int64_t product_id = args.Id("productId");
  if (args.err()) return *args.err();
  auto found = ListingOf(catalog_, dept_id, product_id);
  if (!found) return found.error();
  auto [store, p] = *found;
  // The top-level skuCode and price belong to the default variant; the options listed below carry
  // no price of their own.
  const Sku& sku = p->skus.front();
  Out attrs = Out::array();
  for (const auto& a : p->attributes) {
    Out opts = Out::array();
    // Clients may send either the code or the name back to switchProduct.
    for (const auto& o : a.options) opts.push_back(Out{{"code", o.code}, {"name", o.name}});
    attrs.push_back(Out{{"name", a.name}, {"options", std::move(opts)}});
  }
  Out o = Out::object();
  o["deptId"] = store->deptId;
  o["productId"] = p->productId;
  o["productName"] = p->productName;
  o["description"] = p->description;
  o["skuCode"] = sku.skuCode;
  o["skuName"] = p->SkuName(sku);
  o["price"] = Yuan(sku.price);
  o["attributes"] = std::move(attrs);
  return Ok(std::move(o));
}

// Attributes that are not named keep the default variant's option, so an empty list returns the
// default itself. If the default is {A1, B1} and the client asks for B2, the codes become {A1, B2}
// and the variant with exactly that list is returned.
Out OrderDesk::SwitchProduct(const json& raw) const {
  Args args(raw);
  int64_t dept_id = args.Id("deptId");
  int64_t product_id = args.Id("productId");
  std::vector<std::string> wanted = args.OptTexts("attributeCodeList");
  if (args.err()) return *args.err();
  auto found = ListingOf(catalog_, dept_id, product_id);
  if (!found) return found.error();
  auto [store, p] = *found;

  // Start from the default variant and replace one option per named attribute.
  std::vector<std::string> codes = p->skus.front().attributeCodes;
  // Holds the positions of attributes already set. Asking for two options of one attribute is
  // refused, and so is naming the same option twice.
  std::set<size_t> chosen;
  for (const auto& w : wanted) {
    if (w.empty()) continue;
    size_t at = 0;
    const AttributeOption* opt = p->FindOption(w, &at);
    // Names are tried only when the text is not an option code, and must match exactly. The search
    // ends at the first attribute that has such a name.
    for (size_t i = 0; !opt && i < p->attributes.size(); ++i) {
      for (const auto& o : p->attributes[i].options) {
        if (o.name == w) opt = &o, at = i;
      }
    }
    if (!opt) return Failure(kNotFound, base::Format("商品 %s 没有规格 %s", p->productName, w));
    if (!chosen.insert(at).second) {
      return Failure(kBadArgs, base::Format("规格「%s」只能选一项", p->attributes[at].name));
    }
    // Relies on a variant's code list following the order of the product's attributes: the option
    // at index 1 belongs to the attribute at index 1.
    codes[at] = opt->code;
  }
  const Sku* sku = nullptr;
  for (const auto& s : p->skus) {
    // Compares the whole list, order included.
    if (s.attributeCodes == codes) sku = &s;
  }
  // Each option may exist by itself while the combination is not offered; the message then names
  // the full combination, defaults included.
  if (!sku) {
    std::vector<std::string> names;
    // Dereferenced without a check: the codes come from options found above or from the default
    // variant, whose codes must therefore be options of the product.
    for (const auto& c : codes) names.push_back(p->FindOption(c, nullptr)->name);
    return Failure(kNotFound, base::Format("商品 %s 暂无规格 %s", p->productName, base::JoinStrings(names, "/")));
  }
  Out o = Out::object();
  o["deptId"] = store->deptId;
  o["productId"] = p->productId;
  o["productName"] = p->productName;
  o["skuCode"] = sku->skuCode;
  o["skuName"] = p->SkuName(*sku);
  o["price"] = Yuan(sku->price);
  o["attributeCodeList"] = sku->attributeCodes;
  return Ok(std::move(o));
}

// Stores nothing and needs no lock, as it reads only the catalog.
Out OrderDesk::Preview(const json& raw) const {
  Args args(raw);
  Quote q;
  if (auto fail = BuildQuote(catalog_, args, q)) return *fail;
  Out o = Out::object();
  o["deptId"] = q.store->deptId;
  o["deptName"] = q.store->deptName;
  PutMoney(o, q);
  Out usable = Out::array();
  for (const auto& c : catalog_.coupons) {
    // Judged by the total before discounts, so coupons already applied to this quote are listed as
    // well.
    if (q.total >= c.threshold) usable.push_back(CouponItem(c));
  }
  o["availableCouponList"] = std::move(usable);
  return Ok(std::move(o));
}

// Prices the input afresh and does not refer back to an earlier preview, so the same productList
// and coupons must be sent again.
Out OrderDesk::Create(const json& raw) {
  Args args(raw);
  Quote q;
  if (auto fail = BuildQuote(catalog_, args, q)) return *fail;
  // The returned values are dropped; the calls are there to refuse missing or out-of-range
  // coordinates, which show up in err().
  args.Coordinate("latitude", 90);
  args.Coordinate("longitude", 180);
  if (args.err()) return *args.err();

  // Held from the limit check to the insertion, so that concurrent calls can neither exceed the
  // limit together nor draw the same sequence number.
  std::lock_guard lock(mu_);
  // Cancelled orders count too, as cancelling only marks them and leaves them in the map.
  if (orders_.size() >= max_orders_) {
    return Failure(kFull, base::Format("沙盒订单数已达上限（%d），请重启沙盒", max_orders_));
  }
  Order order;
  char seq[24];
  // Sequence 42 becomes "00000042" and is appended to the date. The counter does not restart with
  // a new day; numbers beyond eight digits simply get longer, and seq has room for any long long.
  std::snprintf(seq, sizeof seq, "%08lld", static_cast<long long>(next_seq_++));
  order.id = Today() + seq;
  // Copies the quote, but its store, product, variant and coupon pointers still refer to the
  // catalog. Detail reads names and line prices through them later, while the totals are the ones
  // stored here.
  order.quote = q;
  order.createTime = Now();
  Out o = Out::object();
  o["orderId"] = order.id;
  o["payOrderUrl"] = pay_base_ + "?orderId=" + order.id;
  o["status"] = "待支付";
  o["deptId"] = q.store->deptId;
  o["deptName"] = q.store->deptName;
  o["totalAmount"] = Yuan(q.total);
  o["discountAmount"] = Yuan(q.discount);
  o["payAmount"] = Yuan(q.total - q.discount);
  o["createTime"] = order.createTime;
  // The reply is complete by now because order is moved from here. The key is still intact when
  // copied, as the map's pair builds its first member before its second.
  orders_.emplace(order.id, std::move(order));
  return Ok(std::move(o), "下单成功，请在 15 分钟内完成支付");
}

// Takes no lock itself: the caller must hold mu_ for the call and for as long as it uses the
// returned pointer, which leads into orders_.
std::expected<OrderDesk::Order*, Out> OrderDesk::FindOrder(const std::string& id) {
  auto it = orders_.find(id);
  if (it == orders_.end()) return std::unexpected(Failure(kNotFound, "订单不存在：orderId=" + id));
  return &it->second;
}

Out OrderDesk::Detail(const json& raw) {
  Args args(raw);
  std::string id = args.OrderId("orderId");
  if (args.err()) return *args.err();
  // Arguments are checked before locking, so malformed requests do not hold up other calls.
  std::lock_guard lock(mu_);
  auto found = FindOrder(id);
  if (!found) return found.error();
  const Order& order = **found;
  Out o = Out::object();
  o["orderId"] = order.id;
  o["status"] = order.cancelled ? "已取消" : "待支付";
  o["deptId"] = order.quote.store->deptId;
  o["deptName"] = order.quote.store->deptName;
  PutMoney(o, order.quote);
  // The pickup code exists only once an order is paid; the sandbox takes no payments.
  o["takeMealCode"] = order.cancelled ? "-" : "生成中";
  o["createTime"] = order.createTime;
  // Present only for cancelled orders, so clients must treat the field as optional.
  if (order.cancelled) o["cancelTime"] = order.cancelTime;
  return Ok(std::move(o));
}

Out OrderDesk::Cancel(const json& raw) {
  Args args(raw);
  std::string id = args.OrderId("orderId");
  if (args.err()) return *args.err();
  std::lock_guard lock(mu_);
  auto found = FindOrder(id);
  if (!found) return found.error();
  Order& order = **found;
  // A repeated cancel is a conflict and not a silent success; the time of the first one is kept.
  if (order.cancelled) return Failure(kConflict, "订单已取消，不能重复取消：orderId=" + id);
  order.cancelled = true;
  // Set under the same lock as the flag, so Detail cannot see a cancelled order without its time.
  order.cancelTime = Now();
  Out o = Out::object();
  o["orderId"] = order.id;
  o["status"] = "已取消";
  o["cancelTime"] = order.cancelTime;
  return Ok(std::move(o), "订单已取消");
}

}  // namespace zumira::sandbox
