// The sandbox's stores, products and coupons, read once from its JSON data file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"

namespace zumira::sandbox {

// Money in fen (1/100 yuan) so totals add up exactly.
using Fen = int64_t;

struct Store {
  int64_t deptId = 0;
  std::string deptName;
  std::string address;
  double latitude = 0;
  double longitude = 0;
  std::string businessHours;
  std::vector<int64_t> productIds;
};

struct AttributeOption {
  std::string code;  // e.g. "2-1_102"
  std::string name;  // e.g. 大杯
};

struct Attribute {
  std::string name;  // e.g. 杯型
  std::vector<AttributeOption> options;
};

struct Sku {
  std::string skuCode;
  std::vector<std::string> attributeCodes;  // one option of every attribute, in attribute order
  Fen price = 0;
};

struct Product {
  int64_t productId = 0;
  std::string productName;
  std::string description;
  std::vector<std::string> tags;
  std::vector<Attribute> attributes;
  std::vector<Sku> skus;  // the first is the default variant

  const Sku* FindSku(const std::string& code) const;
  // 中杯/冰: the option names of a variant.
  std::string SkuName(const Sku& sku) const;
  // The attribute index and option of a code; nullptr when the product has no such option.
  const AttributeOption* FindOption(const std::string& code, size_t* attribute_index) const;
};

struct Coupon {
  std::string couponCode;
  std::string couponName;
  Fen discount = 0;
  Fen threshold = 0;  // minimum order total
};

struct Catalog {
  std::vector<Store> stores;
  std::map<int64_t, Product> products;
  std::vector<Coupon> coupons;

  const Store* FindStore(int64_t dept_id) const;
  // The product when the store sells it.
  const Product* FindProduct(const Store& store, int64_t product_id) const;
  const Coupon* FindCoupon(const std::string& code) const;
};

// Reads and checks the data file: unique ids and codes, every reference resolvable, every variant
// a complete choice of options.
base::Result<Catalog> LoadCatalog(const std::string& path);
// The same from JSON text; `where` names the source in errors.
base::Result<Catalog> ParseCatalog(const std::string& text, const std::string& where);

// Yuan as a JSON number (2550 → 25.5).
double Yuan(Fen fen);

}  // namespace zumira::sandbox
