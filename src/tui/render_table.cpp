// Tables from JSON rows and cell texts: column order, cell texts, the two-column layout.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "tui/render_internal.h"

namespace zumira::tui {
namespace {

// The order here is the left-to-right order of the columns in a table; collectColumns walks it
// from the front. The size is spelled out, so it must change with the list: too small does not
// compile, too large leaves empty names at the end.
constexpr std::array<std::string_view, 34> kPreferredColumns = {
    "id",       "name",     "title",     "type",    "status",   "storeId", "storeName", "shopId", "shopName",
    "productId", "productName", "skuId", "skuName", "orderId", "orderNo", "price",     "amount", "count",
    "quantity", "address",  "distance",  "lat",     "lng",      "latitude", "longitude", "门店",   "店名",
    "商品",     "名称",     "价格",      "数量",    "状态",     "地址",    "距离"};

// Gives "3" for 3.0 and "2.5" for 2.50, with no exponent for large or small values.
std::string FormatNumber(double d) {
  // Whole numbers within the 64-bit integer range print as integers, others in the shortest plain
  // decimal form.
  if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
    // The cast is defined because of the range check: the upper bound is exclusive since 2^63
    // itself does not fit an int64_t.
    return std::to_string(static_cast<int64_t>(d));
  }
  // Fixed notation spells out every digit: 1e300 alone takes 301 characters, so a short buffer
  // would fail for values a double can hold.
  char buf[400];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (ec != std::errc()) return base::DumpJson(base::Json(d));
  return std::string(buf, ptr);
}

}  // namespace

// A fixed 256 KiB plus 16 bytes for each source byte: a 1000-byte source gets 262144 + 16000 =
// 278144.
size_t tableByteBudget(size_t source_bytes) { return (size_t{256} << 10) + 16 * source_bytes; }

// Trims twice because removing markers can expose blanks: "** a **" becomes " a " and then "a".
// Single asterisks in ordinary text stay.
std::string sanitizeTableCell(std::string_view text) {
  std::string s = base::Trim(text);
  s = base::ReplaceAll(s, "**", "");
  std::erase(s, '`');
  // The long dashes have ambiguous or full East Asian width; a plain hyphen takes one column on
  // every terminal.
  s = base::ReplaceAll(s, "—", "-");
  s = base::ReplaceAll(s, "–", "-");
  s = base::ReplaceAll(s, "－", "-");
  return base::Trim(s);
}

// Reads the process-wide ambiguous-width setting, so it matches the rendered table once
// newTableWriter has run, as it has in renderCellRows.
int cellDisplayWidth(std::string_view text) {
  return term::StringWidth(sanitizeTableCell(text), term::WidthOptions{term::TableAmbiguousWide()});
}

// A null pointer, meaning the row lacks the key, and a JSON null both give an empty cell.
std::string cellString(const base::Json* value) {
  if (!value || value->is_null()) return "";
  switch (value->type()) {
    case base::Json::value_t::number_integer:
      return std::to_string(value->get<int64_t>());
    case base::Json::value_t::number_unsigned:
      // Read apart from the signed case so that values above the int64_t maximum keep their
      // digits.
      return std::to_string(value->get<uint64_t>());
    case base::Json::value_t::number_float:
      return FormatNumber(value->get<double>());
    case base::Json::value_t::string:
      return sanitizeTableCell(value->get_ref<const std::string&>());
    case base::Json::value_t::boolean:
      return value->get<bool>() ? "true" : "false";
    default:
      // Nested arrays and objects appear as their JSON text, without the cell clean-up that
      // strings get.
      return base::DumpJson(*value);
  }
}

// Preferred names come first, then the rest sorted by bytes. Rows {"zeta":1,"name":"a"} and
// {"id":2,"alpha":3} give id, name, alpha, zeta, whatever the order of the rows.
std::vector<std::string> collectColumns(const ObjectRows& rows) {
  std::vector<std::string> cols;
  for (std::string_view key : kPreferredColumns) {
    std::string k(key);
    for (const auto& row : rows) {
      if (row.is_object() && row.contains(k)) {
        cols.push_back(std::move(k));
        // One row with the key is enough; going on would add the column twice and use k after its
        // move.
        break;
      }
    }
  }
  std::set<std::string> others;
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    for (auto it = row.begin(); it != row.end(); ++it) {
      if (std::find(kPreferredColumns.begin(), kPreferredColumns.end(), it.key()) == kPreferredColumns.end()) {
        others.insert(it.key());
      }
    }
  }
  cols.insert(cols.end(), others.begin(), others.end());
  return cols;
}

void ensureEastAsianWidth() {
  static std::once_flag once;
  std::call_once(once, [] { term::SetTableAmbiguousWide(true); });
}

term::Table newTableWriter() {
  ensureEastAsianWidth();
  return term::Table(term::RoundedTableStyle());
}

// Acts on two-column tables and leaves others to the table's own layout. With width 80 and a
// widest first cell of 10, the first column is fixed at 12 and the second gets 12 to 61. At width
// 20 the second stays at 12, so the table may be wider than asked.
void applyTableLayout(term::Table& table, const std::vector<std::vector<std::string>>& rows, int width) {
  if (width <= 0 || rows.empty() || rows.front().size() != 2) return;
  int first = 0;
  for (const auto& row : rows) {
    if (!row.empty()) first = std::max(first, cellDisplayWidth(row.front()));
  }
  first = std::max(first + 2, 8);
  table.SetColumnWidth(0, first, first);
  table.SetColumnWidth(1, 12, std::max(width - first - 7, 12));
}

// The first row is the header. An empty result means no rows, or that RenderWithin gave no table
// for max_bytes.
std::string renderCellRows(const std::vector<std::vector<std::string>>& rows, int width, size_t max_bytes) {
  if (rows.empty()) return "";
  term::Table table = newTableWriter();
  table.SetHeader(rows.front());
  for (size_t r = 1; r < rows.size(); ++r) table.AddRow(rows[r]);
  applyTableLayout(table, rows, width);
  return table.RenderWithin(max_bytes).value_or("");
}

std::string renderObjectTable(const ObjectRows& rows, int width, size_t max_bytes) {
  if (rows.empty()) return "";
  ObjectRows shown = sanitizeObjectRowsForDisplay(rows);
  // Columns and cells both come from the sanitized copy, so a key found only in the original rows
  // gets no column.
  std::vector<std::string> cols = collectColumns(shown);
  if (cols.empty()) return "";
  std::vector<std::vector<std::string>> cells;
  cells.reserve(shown.size() + 1);
  auto& header = cells.emplace_back();
  // Only the heading is cleaned; the lookup below needs the key as it stands in the row.
  for (const auto& c : cols) header.push_back(sanitizeTableCell(c));
  for (const auto& row : shown) {
    auto& line = cells.emplace_back();
    line.reserve(cols.size());
    for (const auto& c : cols) {
      auto it = row.find(c);
      // A key missing from this row yields a blank cell, which keeps the line as long as the
      // header.
      line.push_back(cellString(it == row.end() ? nullptr : &*it));
    }
  }
  return renderCellRows(cells, width, max_bytes);
}

// Numbers the values from 1 in a first column; having two columns, the result also gets the widths
// of applyTableLayout.
std::string renderPrimitiveTable(const std::vector<std::string>& values, int width, size_t max_bytes) {
  if (values.empty()) return "";
  std::vector<std::vector<std::string>> cells;
  cells.reserve(values.size() + 1);
  cells.push_back({"#", "值"});
  for (size_t i = 0; i < values.size(); ++i) cells.push_back({std::to_string(i + 1), sanitizeTableCell(values[i])});
  return renderCellRows(cells, width, max_bytes);
}

// Object rows are tried first, and once they parse their result is final, even an empty one. Only
// a body that is not object rows is read as plain values.
std::string jsonBodyToTable(std::string_view body, int width, size_t max_bytes) {
  if (auto rows = parseObjectRows(body)) return renderObjectTable(*rows, width, max_bytes);
  if (auto values = parsePrimitiveRows(body)) return renderPrimitiveTable(*values, width, max_bytes);
  return "";
}

}  // namespace zumira::tui
