// Arguments of discovered tools, built from the property names of their input schemas.
#include <charconv>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "model/json_args.h"
#include "model/order_direct_internal.h"

namespace zumira::model {
namespace {

bool contains(std::string_view s, std::string_view w) { return s.find(w) != std::string_view::npos; }

// The "properties" member of a schema; nullopt when the schema has none.
base::Result<std::optional<base::Json>> schemaProperties(std::string_view schema) {
  auto obj = parseJsonObject(schema, "inputSchema");
  if (!obj) return base::Fail(obj.error());
  auto it = obj->find("properties");
  if (it == obj->end()) return std::optional<base::Json>();
  if (it->is_null()) return std::optional<base::Json>(base::Json::object());
  if (!it->is_object()) {
    return base::Fail(
        base::Format("json: cannot unmarshal %s into inputSchema.properties of type object", base::JsonTypeName(*it)));
  }
  return std::optional<base::Json>(*it);
}

base::Json defaultDeptQuery(int64_t dept_id, const std::string& query) {
  return base::Json{{"deptId", dept_id}, {"query", query}};
}

}  // namespace

std::string plainDecimal(double v) {
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return base::Format("%v", v);
  return std::string(buf, end);
}

base::Json coercePropType(double v, const base::Json& prop_schema) {
  std::string type;
  if (prop_schema.is_object()) {
    auto it = prop_schema.find("type");
    if (it != prop_schema.end()) {
      if (it->is_string()) {
        type = it->get<std::string>();
      } else if (it->is_array()) {
        for (const auto& e : *it) {
          if (e.is_string()) {
            type = e.get<std::string>();
            break;
          }
        }
      }
    }
  }
  if (contains(base::ToLowerASCII(type), "string")) return plainDecimal(v);
  return v;
}

base::Result<base::Json> buildDeptQueryArgs(int64_t dept_id, const std::string& query, std::string_view schema) {
  if (base::IsBlank(schema)) return defaultDeptQuery(dept_id, query);
  auto props = schemaProperties(schema);
  if (!props) return base::Fail(props.error());
  if (!*props) return defaultDeptQuery(dept_id, query);

  base::Json args = base::Json::object();
  bool exact_query = false;
  for (const auto& [k, _] : (*props)->items()) {
    std::string kl = base::ToLowerASCII(k);
    if (k == "query") exact_query = true;
    if (kl == "deptid" || contains(kl, "dept")) {
      args[k] = dept_id;
    } else if (kl == "query" || contains(kl, "query")) {
      args[k] = query;
    }
  }
  if (!exact_query) {
    for (const auto& [k, _] : (*props)->items()) {
      if (contains(base::ToLowerASCII(k), "query")) {
        args[k] = query;
        break;
      }
    }
  }
  if (args.size() < 2) return defaultDeptQuery(dept_id, query);
  return args;
}

std::pair<std::string, std::string> guessLatLngKeys(const base::Json& properties) {
  std::string lat_key, lng_key;
  int lat_score = 0, lng_score = 0;
  if (!properties.is_object()) return {};
  for (const auto& [k, _] : properties.items()) {
    std::string kl = base::ToLowerASCII(k);
    int ls = contains(kl, "lat") ? 3 : (kl == "纬度" ? 2 : 0);
    if (ls > lat_score) {
      lat_score = ls;
      lat_key = k;
    }
    int gs = (contains(kl, "lng") || contains(kl, "lon")) ? 3 : (kl == "经度" ? 2 : 0);
    if (gs > lng_score) {
      lng_score = gs;
      lng_key = k;
    }
  }
  return {lat_key, lng_key};
}

base::Result<base::Json> buildLatLngArgs(double lat, double lng, std::string_view schema) {
  std::string_view text = base::IsBlank(schema) ? std::string_view(R"({"type":"object","properties":{}})") : schema;
  auto props = schemaProperties(text);
  if (!props) return base::Fail(props.error());
  const std::optional<base::Json>& found = *props;
  if (!found) return base::Fail("inputSchema 无 properties");
  const base::Json& properties = *found;
  if (properties.empty()) return base::Fail("properties 为空");

  base::Json args = base::Json::object();
  for (const auto& [k, prop] : properties.items()) {
    std::string kl = base::ToLowerASCII(k);
    if (kl == "lat" || kl == "latitude" || contains(kl, "latitude") || kl == "纬度") {
      args[k] = coercePropType(lat, prop);
    } else if (kl == "lng" || kl == "lon" || kl == "longitude" || contains(kl, "longitude") || kl == "经度") {
      args[k] = coercePropType(lng, prop);
    }
  }
  if (args.size() < 2) {
    auto [lat_key, lng_key] = guessLatLngKeys(properties);
    if (!lat_key.empty() && !lng_key.empty()) {
      args = base::Json::object();
      args[lat_key] = coercePropType(lat, properties.at(lat_key));
      args[lng_key] = coercePropType(lng, properties.at(lng_key));
    }
  }
  if (args.size() >= 2) return args;
  return base::Fail("无法识别经纬度字段名，请在 MCP 工具 schema 中使用 lat/lng 或 latitude/longitude");
}

}  // namespace zumira::model
