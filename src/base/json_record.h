// Reading JSON objects into records: a member matches its key exactly, or failing that without
// regard to ASCII case; a member of the wrong type is a decoding error; absent and null members
// leave the field unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/json_scan.h"
#include "base/result.h"

namespace zumira::base {

using Json = nlohmann::json;

// Fails with "json: exceeded max depth" when arrays and objects nest deeper than
// kMaxJsonInputDepth.
Status CheckJsonDepth(std::string_view text);
// Parses JSON text; the library's message becomes the error. Refuses a raw NUL byte (the library
// would take it for the end of the input) and nesting deeper than kMaxJsonInputDepth.
Result<Json> ParseJson(std::string_view text);
// Compact (indent < 0) or indented text; invalid UTF-8 is replaced, never thrown.
std::string DumpJson(const Json& j, int indent = -1);
// The JSON type name used in decoding errors ("string", "number", "object", …).
std::string JsonTypeName(const Json& j);

class JsonRecord {
 public:
  // `where` names the record in errors (e.g. "Config.models").
  JsonRecord(const Json& obj, std::string where);

  // Fails when the value is neither an object nor null.
  static Result<JsonRecord> Of(const Json& value, std::string where);

  const Json* Find(std::string_view key) const;

  Status String(std::string_view key, std::string& out) const;
  Status Bool(std::string_view key, bool& out) const;
  Status Int(std::string_view key, int64_t& out) const;
  Status Int(std::string_view key, int& out) const;
  // The member's JSON text as it stands (null included); absent leaves out unchanged.
  Status Raw(std::string_view key, std::string& out) const;
  Status StringList(std::string_view key, std::vector<std::string>& out) const;
  // Absent leaves out unchanged; null clears it and sets present=false when given.
  Status StringMap(std::string_view key, std::map<std::string, std::string>& out, bool* present = nullptr) const;

  Error TypeError(std::string_view key, const Json& got, std::string_view want) const;

 private:
  const Json* obj_;
  std::string where_;
};

}  // namespace zumira::base
