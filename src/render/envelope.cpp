// The order service's response envelope {"code", "success", "msg", "data"}: a list in "data" is
// shown as a table, with the message in front when the call did not succeed.
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "render/internal.h"

namespace zumira::render {

std::string jsonStringField(const base::Json& obj, std::string_view key) {
  auto it = obj.find(std::string(key));
  if (it == obj.end() || !it->is_string()) return "";
  return base::Trim(it->get_ref<const std::string&>());
}

// A missing or non-numeric field gives 0, which formatAPIEnvelope takes as no error. Fractions are
// cut toward zero and large values clamp: 2.9 gives 2, 1e300 gives the int64_t maximum.
int64_t jsonIntField(const base::Json& obj, std::string_view key) {
  auto it = obj.find(std::string(key));
  if (it == obj.end() || !it->is_number()) return 0;
  if (it->is_number_integer()) {
    if (it->is_number_unsigned()) {
      // Clamped before the cast, since a value above the int64_t maximum would come out negative.
      return static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), std::numeric_limits<int64_t>::max()));
    }
    return it->get<int64_t>();
  }
  double d = std::trunc(it->get<double>());
  // As a double this literal rounds up to 2^63, one past the int64_t range, so equality must clamp
  // too; casting it would be undefined.
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

std::optional<bool> jsonBoolField(const base::Json& obj, std::string_view key) {
  auto it = obj.find(std::string(key));
  if (it == obj.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::string> formatAPIEnvelope(std::string_view text, DisplayWidth width) {
  if (!text.starts_with('{')) return std::nullopt;
  auto obj = parseJsonBounded(text);
  if (!obj || !obj->is_object() || !obj->contains("data")) return std::nullopt;
  // "data" by itself is too common a key to mark an envelope, so one of the other three must be
  // there as well.
  if (!obj->contains("code") && !obj->contains("success") && !obj->contains("msg")) return std::nullopt;

  std::string message = jsonStringField(*obj, "msg");
  int64_t code = jsonIntField(*obj, "code");
  std::optional<bool> success = jsonBoolField(*obj, "success");
  base::Json& data = obj->at("data");
  // Null data still counts as handled: the message alone is shown, or the text unchanged when
  // there is none.
  if (data.is_null()) return message.empty() ? std::string(text) : message;

  if (!data.is_array() || data.empty()) return std::nullopt;
  ObjectRows rows;
  rows.reserve(data.size());
  for (auto& el : data) {
    // Leaving after some elements were moved out does no harm: obj is a local parse and text is
    // untouched.
    if (!el.is_object() && !el.is_null()) return std::nullopt;
    rows.push_back(el.is_null() ? base::Json::object() : std::move(el));
  }
  std::string table = renderObjectTable(std::move(rows), width, tableByteBudget(text.size()));
  if (table.empty()) return std::nullopt;
  // An absent "success" counts as true, so code 0 alone gives the bare table; code 0 with success
  // false still puts the message in front.
  if ((code == 0 && success.value_or(true)) || message.empty()) return table;
  return message + "\n\n" + table;
}

}  // namespace zumira::render
