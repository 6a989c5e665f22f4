/*
 * Parses JSON text into an object, or picks one member's text out of it unchanged, without the
 * rewriting of numbers or spacing that a parse and dump could bring.
 */
#include "model/json_args.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "mcpbridge/raw_json.h"

namespace zumira::model {

base::Result<base::Json> parseJsonObject(std::string_view text, std::string_view where) {
  auto j = base::ParseJson(text);
  if (!j) return base::Fail(j.error());
  if (j->is_null()) return base::Json::object();
  if (!j->is_object()) {
    return base::Fail(base::Format("json: cannot unmarshal %s into %s of type object", base::JsonTypeName(*j), where));
  }
  return j;
}

std::optional<std::string> rawMember(std::string_view text, std::string_view key) {
  auto j = base::ParseJson(text);
  if (!j || !j->is_object()) return std::nullopt;
  // An exact match wins wherever it stands: for key "a", {"A":1,"a":2,"A":3} gives "2".
  std::optional<std::string> exact, folded;
  for (const auto& m : mcpbridge::rawObjectMembers(text)) {
    if (m.key == key)
      exact = std::string(m.value);
    else if (base::EqualFoldASCII(m.key, key))
      folded = std::string(m.value);
  }
  return exact ? exact : folded;
}

}  // namespace zumira::model
