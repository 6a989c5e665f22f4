// Tables from JSON rows and cell texts: column order, cell texts, the two-column layout.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "render/internal.h"
#include "term/ambiguous_width.h"

namespace zumira::render {
namespace {

// The columns that come first, in this order, when the rows have them; collectColumns puts other
// keys after them.
constexpr std::array<std::string_view, 34> kPreferredColumns = {
    "id",        "name",        "title",    "type",    "status",  "storeId",  "storeName", "shopId", "shopName",
    "productId", "productName", "skuId",    "skuName", "orderId", "orderNo",  "price",     "amount", "count",
    "quantity",  "address",     "distance", "lat",     "lng",     "latitude", "longitude", "门店",   "店名",
    "商品",      "名称",        "价格",     "数量",    "状态",    "地址",     "距离"};

// The upper bound is exclusive because 2^63 itself does not fit in int64_t, and the casts that
// rely on this check would be undefined for it. NaN fails the first comparison and the infinities
// fail the range.
bool IsWholeInt64(double d) { return std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0; }

std::string FormatNumber(double d) {
  // Whole numbers within the 64-bit integer range print as integers, others in the shortest plain
  // decimal form.
  if (IsWholeInt64(d)) {
    return std::to_string(static_cast<int64_t>(d));
  }
  // Room for any finite double in fixed form: the largest has 309 digits before the point, and the
  // tiniest need fewer than 350 characters with their leading zeros.
  char buf[400];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (ec != std::errc()) return base::DumpJson(base::Json(d));
  return std::string(buf, ptr);
}

// A copy in which whole-number floats are integers, so that a nested 3.0 prints as 3 like a
// top-level one does.
base::Json WholeFloatsAsIntegers(const base::Json& v) {
  if (v.is_number_float()) {
    double d = v.get<double>();
    // A whole float outside the 64-bit range stays a float.
    return IsWholeInt64(d) ? base::Json(static_cast<int64_t>(d)) : v;
  }
  if (!v.is_structured()) return v;
  // The container kind is set up front so that an empty object stays {} and an empty array []; a
  // default Json would print as null.
  base::Json out = v.is_object() ? base::Json::object() : base::Json::array();
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (v.is_object()) {
      out[it.key()] = WholeFloatsAsIntegers(*it);
    } else {
      out.push_back(WholeFloatsAsIntegers(*it));
    }
  }
  return out;
}

}  // namespace

// 256 KiB plus 16 bytes for each source byte: 1024 source bytes allow 262144 + 16384 = 278528.
size_t tableByteBudget(size_t source_bytes) { return (size_t{256} << 10) + 16 * source_bytes; }

std::string sanitizeTableCell(std::string_view text) {
  // In one pass, with the outcome of doing it step by step: every "**" of the trimmed text goes,
  // then every backtick, and the dashes "—", "–" and "－" become "-".
  std::string_view t = base::TrimView(text);
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    // Pairs are taken from the left, so "***" leaves one "*". The test looks at the source text,
    // not at out: "*`*" becomes "**", just as when the pairs go first and the backticks after.
    if (c == '*' && i + 1 < t.size() && t[i + 1] == '*') {
      ++i;
    } else if (c == '`') {
      // dropped
    } else if (c == '\xE2' && (t.substr(i, 3) == "—" || t.substr(i, 3) == "–")) {
      out += '-';
      i += 2;
    } else if (c == '\xEF' && t.substr(i, 3) == "－") {
      out += '-';
      i += 2;
    } else {
      out += c;
    }
  }
  // Dropping marks can bare spaces that stood inside them: "** a **" leaves " a ", which is
  // trimmed to "a".
  std::string_view kept = base::TrimView(out);
  if (kept.size() == out.size()) return out;
  return std::string(kept);
}

// Measures the cleaned text under the widths the table writer also uses, so the layout agrees with
// what is drawn.
int cellDisplayWidth(std::string_view text) { return term::StringWidth(sanitizeTableCell(text), tableWidths()); }

std::string cellString(const base::Json* value) {
  if (!value || value->is_null()) return "";
  // Signed and unsigned integers have their own cases so that they never pass through a double,
  // which would round values beyond 2^53.
  switch (value->type()) {
    case base::Json::value_t::number_integer: return std::to_string(value->get<int64_t>());
    case base::Json::value_t::number_unsigned: return std::to_string(value->get<uint64_t>());
    case base::Json::value_t::number_float: return FormatNumber(value->get<double>());
    case base::Json::value_t::string: return sanitizeTableCell(value->get_ref<const std::string&>());
    case base::Json::value_t::boolean: return value->get<bool>() ? "true" : "false";
    // Objects and arrays become JSON text; the strings inside them don't go through
    // sanitizeTableCell.
    default: return base::DumpJson(WholeFloatsAsIntegers(*value));
  }
}

std::vector<std::string> collectColumns(const ObjectRows& rows) {
  // The views point at the keys inside rows, which must stay unchanged until cols holds its
  // copies.
  std::set<std::string_view> keys;
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    for (auto it = row.begin(); it != row.end(); ++it) keys.insert(it.key());
  }
  std::vector<std::string> cols;
  cols.reserve(keys.size());
  for (std::string_view key : kPreferredColumns) {
    if (keys.contains(key)) cols.emplace_back(key);
  }
  // The set yields the remaining keys in byte order: zeta, price, id and alpha come out as id,
  // price, alpha, zeta.
  for (std::string_view key : keys) {
    if (std::find(kPreferredColumns.begin(), kPreferredColumns.end(), key) == kPreferredColumns.end()) {
      cols.emplace_back(key);
    }
  }
  return cols;
}

term::WidthOptions tableWidths() { return term::ProcessWidths(); }

term::Table newTableWriter() { return term::Table(term::RoundedTableStyle(), tableWidths()); }

// Two columns: the first as wide as its widest cell (at least 8), the second within the rest of
// the width (at least 12). A table fitted to a width that cannot hold that is fitted column by
// column instead.
void applyTableLayout(term::Table& table, const std::vector<std::vector<std::string>>& rows, DisplayWidth width) {
  // The first row alone decides whether this is a two-column table.
  if (width.columns <= 0 || rows.empty() || rows.front().size() != 2) return;
  int first = 0;
  for (const auto& row : rows) {
    if (!row.empty()) first = std::max(first, cellDisplayWidth(row.front()));
  }
  first = std::max(first + 2, 8);
  constexpr int kSecondMin = 12, kBorders = 7;
  // With a widest first cell of 10, first is 12 and the least total is 12 + 12 + 7 = 31. A fitted
  // table of 30 columns leaves here; at 60 the second column may grow to 60 - 12 - 7 = 41.
  if (width.tables == TableFit::kFitWidth && first + kSecondMin + kBorders > width.columns) return;
  table.SetColumnWidth(0, first, first);
  table.SetColumnWidth(1, kSecondMin, std::max(width.columns - first - kBorders, kSecondMin));
}

std::string renderCellRows(std::vector<std::vector<std::string>> rows, DisplayWidth width, size_t max_bytes) {
  if (rows.empty()) return "";
  term::Table table = newTableWriter();
  // The layout measures the cells, so it must run before the rows are moved into the table. The
  // first row becomes the header.
  applyTableLayout(table, rows, width);
  if (width.tables == TableFit::kFitWidth) table.FitTo(width.columns);
  table.SetHeader(std::move(rows.front()));
  for (size_t r = 1; r < rows.size(); ++r) table.AddRow(std::move(rows[r]));
  // When RenderWithin gives no table for max_bytes, the result is "", the same as for no rows.
  return table.RenderWithin(max_bytes).value_or("");
}

std::string renderObjectTable(ObjectRows rows, DisplayWidth width, size_t max_bytes) {
  if (rows.empty()) return "";
  // rows is this function's own copy, so cleaning it leaves the caller's data alone. It comes
  // before the columns are collected, so they reflect the cleaned rows.
  sanitizeObjectRowsForDisplay(rows);
  const ObjectRows& shown = rows;
  std::vector<std::string> cols = collectColumns(shown);
  if (cols.empty()) return "";
  std::vector<std::vector<std::string>> cells;
  cells.reserve(shown.size() + 1);
  auto& header = cells.emplace_back();
  for (const auto& c : cols) header.push_back(sanitizeTableCell(c));
  for (const auto& row : shown) {
    auto& line = cells.emplace_back();
    line.reserve(cols.size());
    for (const auto& c : cols) {
      // Lookup uses the raw key, although the header shows its cleaned form. A missing key gives
      // an empty cell, and a row that is no object a line of them.
      auto it = row.find(c);
      line.push_back(cellString(it == row.end() ? nullptr : &*it));
    }
  }
  return renderCellRows(std::move(cells), width, max_bytes);
}

std::string renderPrimitiveTable(const std::vector<std::string>& values, DisplayWidth width, size_t max_bytes) {
  if (values.empty()) return "";
  std::vector<std::vector<std::string>> cells;
  cells.reserve(values.size() + 1);
  cells.push_back({"#", "值"});
  // Numbering starts at 1. The two columns make applyTableLayout apply here whenever a width is
  // given.
  for (size_t i = 0; i < values.size(); ++i) cells.push_back({std::to_string(i + 1), sanitizeTableCell(values[i])});
  return renderCellRows(std::move(cells), width, max_bytes);
}

}  // namespace zumira::render
