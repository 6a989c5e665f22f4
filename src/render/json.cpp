// JSON text for tables: bounded parsing, object and primitive rows.
#include <nlohmann/json.hpp>

#include "base/json_scan.h"
#include "base/strings.h"
#include "render/internal.h"

namespace zumira::render {

std::optional<base::Json> parseJsonBounded(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && base::IsJsonSpace(t.front())) t.remove_prefix(1);
  while (!t.empty() && base::IsJsonSpace(t.back())) t.remove_suffix(1);
  if (!t.empty() && (t[0] == '[' || t[0] == '{')) {
    // Checked first: the parser is slow to fail, and it would accept nesting that printing a
    // value cannot handle.
    if (base::SkipJsonValue(t, 0, base::kMaxJsonTableDepth) != t.size()) return std::nullopt;
  } else if (!base::JsonNestingWithin(t, base::kMaxJsonTableDepth)) {
    return std::nullopt;
  }
  base::Json j = base::Json::parse(t.begin(), t.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

namespace {

// A non-empty array whose elements are all objects or null, as rows (null becomes {}).
std::optional<ObjectRows> RowsOf(base::Json& j) {
  if (!j.is_array() || j.empty()) return std::nullopt;
  for (const auto& el : j) {
    if (!el.is_object() && !el.is_null()) return std::nullopt;
  }
  ObjectRows rows;
  rows.reserve(j.size());
  for (auto& el : j) rows.push_back(el.is_null() ? base::Json::object() : std::move(el));
  return rows;
}

// A non-empty array whose first element is not an object, as cell texts.
std::optional<std::vector<std::string>> ValuesOf(const base::Json& j) {
  if (!j.is_array() || j.empty() || j.front().is_object()) return std::nullopt;
  std::vector<std::string> values;
  values.reserve(j.size());
  for (const auto& el : j) values.push_back(el.is_string() ? el.get<std::string>() : cellString(&el));
  return values;
}

}  // namespace

std::optional<ObjectRows> parseObjectRows(std::string_view text) {
  std::string_view t = base::TrimView(text);
  if (!t.starts_with('[')) return std::nullopt;
  auto j = parseJsonBounded(t);
  if (!j) return std::nullopt;
  return RowsOf(*j);
}

std::optional<std::vector<std::string>> parsePrimitiveRows(std::string_view text) {
  auto j = parseJsonBounded(base::TrimView(text));
  if (!j) return std::nullopt;
  return ValuesOf(*j);
}

std::string jsonBodyToTable(std::string_view body, DisplayWidth width, size_t max_bytes) {
  // Parsed once for both readings.
  std::string_view t = base::TrimView(body);
  auto j = parseJsonBounded(t);
  if (!j) return "";
  if (t.starts_with('[')) {
    if (auto rows = RowsOf(*j)) return renderObjectTable(std::move(*rows), width, max_bytes);
  }
  if (auto values = ValuesOf(*j)) return renderPrimitiveTable(*values, width, max_bytes);
  return "";
}

}  // namespace zumira::render
