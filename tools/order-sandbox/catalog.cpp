/*
 * Turns the sandbox's JSON data into a checked Catalog and answers lookups in it. Every object in
 * the data gets its own Reader, which returns harmless defaults on bad input and remembers the
 * first failure; parents absorb their children's failures until the root holds one, and only then
 * does ParseCatalog decide between error and catalog. Products are read before stores because each
 * store's product list is checked against them. Lookups return pointers into the catalog's own
 * containers, or nullptr, so they are valid only while the catalog stays in place unchanged.
 */
#include "catalog.h"

#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "platform/files.h"

namespace zumira::sandbox {
namespace {

using nlohmann::json;

// Reads members of one object of the data file; the first failure is kept with its location.
class Reader {
 public:
  // Keeps a reference to the JSON object, so the parsed document must outlive the reader. `at` is
  // the prefix of its error messages, for example "x.json: products[0].skus[1]".
  Reader(const json& obj, std::string at) : obj_(obj), at_(std::move(at)) {}

  // A JSON null counts as absent. An absent optional member gives nullptr without a failure, so
  // callers must handle nullptr even when err() is empty. A value that is no object fails even for
  // optional members.
  const json* Member(const char* key, bool required) {
    if (!obj_.is_object()) {
      Fail("不是对象");
      return nullptr;
    }
    auto it = obj_.find(key);
    if (it == obj_.end() || it->is_null()) {
      if (required) Fail(base::Format("缺少 %s", key));
      return nullptr;
    }
    return &*it;
  }

  std::string Text(const char* key, bool required = true) {
    const json* v = Member(key, required);
    if (!v) return "";
    // The comma expression records the failure and then returns the default; the other getters use
    // the same form.
    if (!v->is_string()) return Fail(base::Format("%s 必须是字符串", key)), "";
    std::string s = base::Trim(v->get<std::string>());
    if (required && s.empty()) Fail(base::Format("%s 不能为空", key));
    return s;
  }

  int64_t Id(const char* key) {
    const json* v = Member(key, true);
    if (!v) return 0;
    // nlohmann stores non-negative integers as unsigned, so the upper limit is checked on the
    // unsigned value before it is read as signed. A number written 3.0 is a float and is refused
    // too.
    if (!v->is_number_integer() || (v->is_number_unsigned() && v->get<uint64_t>() > INT64_MAX) ||
        v->get<int64_t>() <= 0) {
      return Fail(base::Format("%s 必须是正整数", key)), 0;
    }
    return v->get<int64_t>();
  }

  double Number(const char* key, double lo, double hi) {
    const json* v = Member(key, true);
    if (!v) return 0;
    if (!v->is_number() || v->get<double>() < lo || v->get<double>() > hi) {
      return Fail(base::Format("%s 必须是 %v 到 %v 之间的数", key, lo, hi)), 0;
    }
    return v->get<double>();
  }

  // Yuan with at most two decimals, as fen.
  Fen Money(const char* key, bool required = true) {
    const json* v = Member(key, required);
    if (!v) return 0;
    // Anything but a number becomes -1 and so shares the failure path of negative amounts.
    double cents = v->is_number() ? v->get<double>() * 100 : -1;
    // Binary fractions are rarely exact, hence the tolerance: 19.99 * 100 comes out just below
    // 1999 and passes, while 12.345 gives 1234.5, half a fen from any whole number, and is
    // refused. The cap of 1e9 fen is 10 million yuan.
    if (cents < 0 || cents > 1e9 || std::fabs(cents - std::round(cents)) > 1e-6) {
      return Fail(base::Format("%s 必须是不小于 0、最多两位小数的金额", key)), 0;
    }
    // Rounding matters here: truncating would turn 19.99 yuan into 1998 fen.
    return static_cast<Fen>(std::llround(cents));
  }

  const json& Array(const char* key, bool required = true) {
    // A reference is returned, so the empty default must outlive the call. Thanks to it callers
    // can loop over the result without checking for a missing array.
    static const json kEmpty = json::array();
    const json* v = Member(key, required);
    if (!v) return kEmpty;
    if (!v->is_array()) return Fail(base::Format("%s 必须是数组", key)), kEmpty;
    return *v;
  }

  // Stops at the first bad element and returns what it has so far, so the list is complete only if
  // err() is still empty.
  std::vector<std::string> Texts(const char* key, bool required) {
    std::vector<std::string> out;
    const json& arr = Array(key, required);
    for (const auto& v : arr) {
      if (!v.is_string() || base::IsBlank(v.get<std::string>())) {
        Fail(base::Format("%s 的元素必须是非空字符串", key));
        break;
      }
      out.push_back(base::Trim(v.get<std::string>()));
    }
    return out;
  }

  void Fail(const std::string& what) {
    // Later failures are dropped, because they are often just the result of the first one and its
    // default value.
    if (!err_) err_ = base::Error(at_ + ": " + what);
  }
  // The child's message already holds its full location and is taken over unchanged. Call this
  // after the child's last check; a failure recorded later would stay in the child and be lost.
  void Absorb(Reader& child) {
    if (!err_ && child.err_) err_ = child.err_;
  }
  const std::optional<base::Error>& err() const { return err_; }
  const std::string& at() const { return at_; }

 private:
  const json& obj_;
  std::string at_;
  std::optional<base::Error> err_;
};

// Reads on after a failure, so the product may be half filled and the caller must look at r.err().
// `sku_codes` is shared by all products, making SKU codes unique across the whole file, whereas
// option codes need only be unique within one product.
Product ReadProduct(Reader& r, std::set<std::string>& sku_codes) {
  Product p;
  p.productId = r.Id("productId");
  p.productName = r.Text("productName");
  p.description = r.Text("description", false);
  p.tags = r.Texts("tags", false);
  std::set<std::string> option_codes;
  const json& attrs = r.Array("attributes", false);
  for (size_t i = 0; i < attrs.size(); ++i) {
    Reader a(attrs[i], base::Format("%s.attributes[%d]", r.at(), i));
    Attribute attr;
    attr.name = a.Text("name");
    const json& opts = a.Array("options");
    for (size_t j = 0; j < opts.size(); ++j) {
      Reader o(opts[j], base::Format("%s.options[%d]", a.at(), j));
      AttributeOption opt{o.Text("code"), o.Text("name")};
      // The err() test comes first so that a missing code, read as "", is not entered in the set
      // or reported as a duplicate.
      if (!o.err() && !option_codes.insert(opt.code).second) o.Fail("规格编码重复：" + opt.code);
      a.Absorb(o);
      attr.options.push_back(std::move(opt));
    }
    if (opts.empty()) a.Fail("options 不能为空");
    r.Absorb(a);
    p.attributes.push_back(std::move(attr));
  }
  const json& skus = r.Array("skus");
  if (skus.empty()) r.Fail("skus 不能为空");
  std::set<std::vector<std::string>> combos;
  for (size_t i = 0; i < skus.size(); ++i) {
    Reader s(skus[i], base::Format("%s.skus[%d]", r.at(), i));
    Sku sku;
    sku.skuCode = s.Text("skuCode");
    // The list is required only if the product has attributes; without any, leaving it out means
    // the empty combination.
    sku.attributeCodes = s.Texts("attributeCodes", !p.attributes.empty());
    sku.price = s.Money("price");
    if (!s.err()) {
      if (!sku_codes.insert(sku.skuCode).second) s.Fail("skuCode 重复：" + sku.skuCode);
      // A variant picks exactly one option of every attribute, in attribute order.
      bool complete = sku.attributeCodes.size() == p.attributes.size();
      // Needs p.attributes to be filled already. Each code must belong to the attribute at its own
      // position: with two attributes, a code of the second one in first place is found at index
      // 1, not 0, and the variant is refused.
      for (size_t k = 0; complete && k < sku.attributeCodes.size(); ++k) {
        size_t at = 0;
        complete = p.FindOption(sku.attributeCodes[k], &at) && at == k;
      }
      if (!complete) s.Fail("attributeCodes 必须按顺序为每个规格各选一项");
      // A product without attributes has only the empty combination, so it can have just one
      // variant.
      if (!combos.insert(sku.attributeCodes).second) s.Fail("规格组合重复");
    }
    r.Absorb(s);
    p.skus.push_back(std::move(sku));
  }
  return p;
}

}  // namespace

const Sku* Product::FindSku(const std::string& code) const {
  for (const auto& s : skus) {
    if (s.skuCode == code) return &s;
  }
  return nullptr;
}

// Names follow the order of attributeCodes; a code the product does not know is left out.
std::string Product::SkuName(const Sku& sku) const {
  std::vector<std::string> names;
  for (const auto& code : sku.attributeCodes) {
    if (const auto* opt = FindOption(code, nullptr)) names.push_back(opt->name);
  }
  return base::JoinStrings(names, "/");
}

// The index is written only on a match and may be nullptr if the caller does not need it. Codes
// are unique within a parsed product, so the first match is the only one.
const AttributeOption* Product::FindOption(const std::string& code, size_t* attribute_index) const {
  for (size_t i = 0; i < attributes.size(); ++i) {
    for (const auto& o : attributes[i].options) {
      if (o.code == code) {
        if (attribute_index) *attribute_index = i;
        return &o;
      }
    }
  }
  return nullptr;
}

const Store* Catalog::FindStore(int64_t dept_id) const {
  for (const auto& s : stores) {
    if (s.deptId == dept_id) return &s;
  }
  return nullptr;
}

// The store's list is searched first, so a product that exists but is not sold there also gives
// nullptr.
const Product* Catalog::FindProduct(const Store& store, int64_t product_id) const {
  for (int64_t id : store.productIds) {
    if (id == product_id) {
      auto it = products.find(id);
      return it == products.end() ? nullptr : &it->second;
    }
  }
  return nullptr;
}

const Coupon* Catalog::FindCoupon(const std::string& code) const {
  for (const auto& c : coupons) {
    if (c.couponCode == code) return &c;
  }
  return nullptr;
}

double Yuan(Fen fen) { return static_cast<double>(fen) / 100.0; }

base::Result<Catalog> ParseCatalog(const std::string& text, const std::string& where) {
  // The last argument turns exceptions off; a syntax error yields a discarded value instead, which
  // is tested next.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return base::Fail(where + ": 不是有效的 JSON");
  Reader root(doc, where);
  Catalog cat;

  std::set<std::string> sku_codes;
  const json& products = root.Array("products");
  for (size_t i = 0; i < products.size() && !root.err(); ++i) {
    Reader r(products[i], base::Format("%s: products[%d]", where, i));
    Product p = ReadProduct(r, sku_codes);
    // Must come before emplace, which would silently ignore a second product with the same id.
    if (!r.err() && cat.products.count(p.productId)) r.Fail(base::Format("productId 重复：%d", p.productId));
    root.Absorb(r);
    cat.products.emplace(p.productId, std::move(p));
  }

  const json& stores = root.Array("stores");
  if (stores.empty()) root.Fail("stores 不能为空");
  for (size_t i = 0; i < stores.size() && !root.err(); ++i) {
    Reader r(stores[i], base::Format("%s: stores[%d]", where, i));
    Store s;
    s.deptId = r.Id("deptId");
    s.deptName = r.Text("deptName");
    s.address = r.Text("address", false);
    s.latitude = r.Number("latitude", -90, 90);
    s.longitude = r.Number("longitude", -180, 180);
    s.businessHours = r.Text("businessHours", false);
    const json& ids = r.Array("productIds");
    for (const auto& id : ids) {
      // An id must be an integer and name a product read above. The message quotes the raw JSON,
      // so a string or a fraction shows up as it was written.
      if (!id.is_number_integer() || !cat.products.count(id.get<int64_t>())) {
        r.Fail("productIds 含有未知商品：" + id.dump());
        break;
      }
      s.productIds.push_back(id.get<int64_t>());
    }
    // The new store is not in the list yet, so a match can only be an earlier one.
    if (!r.err() && cat.FindStore(s.deptId)) r.Fail(base::Format("deptId 重复：%d", s.deptId));
    root.Absorb(r);
    cat.stores.push_back(std::move(s));
  }

  const json& coupons = root.Array("coupons", false);
  for (size_t i = 0; i < coupons.size() && !root.err(); ++i) {
    Reader r(coupons[i], base::Format("%s: coupons[%d]", where, i));
    Coupon c;
    c.couponCode = r.Text("couponCode");
    c.couponName = r.Text("couponName");
    c.discount = r.Money("discount");
    c.threshold = r.Money("threshold", false);
    // Money accepts zero, which suits a threshold (left out, it is 0) but not a discount.
    if (!r.err() && c.discount <= 0) r.Fail("discount 必须大于 0");
    if (!r.err() && cat.FindCoupon(c.couponCode)) r.Fail("couponCode 重复：" + c.couponCode);
    root.Absorb(r);
    cat.coupons.push_back(std::move(c));
  }

  if (root.err()) return base::Fail(*root.err());
  return cat;
}

base::Result<Catalog> LoadCatalog(const std::string& path) {
  auto text = platform::ReadFile(path);
  if (!text) return base::Fail(text.error());
  return ParseCatalog(*text, path);
}

}  // namespace zumira::sandbox
