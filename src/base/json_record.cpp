/*
 * Parses JSON text and reads typed members out of objects by key. ParseJson refuses NULs and deep
 * nesting before the library's parser runs, and turns its exceptions into errors. A JsonRecord
 * only points at the value it reads, so that value must outlive it. The getters look the member up
 * with Find, check its type and assign out last, so a failed read leaves the caller's value as it
 * was.
 */
#include "base/json_record.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"

namespace zumira::base {

Status CheckJsonDepth(std::string_view text) {
  // The scan only counts brackets outside strings, so Ok here does not mean that the text is valid
  // JSON.
  if (!JsonNestingWithin(text, kMaxJsonInputDepth)) return Fail("json: exceeded max depth");
  return Ok();
}

Result<Json> ParseJson(std::string_view text) {
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return Fail(Format("json: invalid character NUL at offset %d", nul));
  }
  if (auto st = CheckJsonDepth(text); !st) return Fail(st.error());
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return Fail(std::string(e.what()));
  }
}

std::string DumpJson(const Json& j, int indent) { return j.dump(indent, ' ', false, Json::error_handler_t::replace); }

std::string JsonTypeName(const Json& j) {
  if (j.is_number()) return "number";
  // type_name() would say "boolean", while the errors here use "bool".
  if (j.is_boolean()) return "bool";
  if (j.is_array()) return "array";
  return j.type_name();
}

JsonRecord::JsonRecord(const Json& obj, std::string where) : obj_(&obj), where_(std::move(where)) {}

Result<JsonRecord> JsonRecord::Of(const Json& value, std::string where) {
  // Null is let through and acts like an object without members: Find returns nothing for it, so
  // the getters change nothing.
  if (!value.is_object() && !value.is_null()) {
    return Fail(Format("json: cannot unmarshal %s into %s of type object", JsonTypeName(value), where));
  }
  return JsonRecord(value, std::move(where));
}

const Json* JsonRecord::Find(std::string_view key) const {
  if (!obj_->is_object()) return nullptr;
  // Looking up "name" in {"NAME":1,"name":2} yields 2; the scan below runs only when no key
  // matches exactly.
  auto exact = obj_->find(std::string(key));
  if (exact != obj_->end()) return &*exact;
  const Json* folded = nullptr;
  for (auto it = obj_->begin(); it != obj_->end(); ++it) {
    if (EqualFoldASCII(it.key(), key)) folded = &*it;  // the last match wins, as a later member would
  }
  return folded;
}

Error JsonRecord::TypeError(std::string_view key, const Json& got, std::string_view want) const {
  return MakeError("json: cannot unmarshal %s into field %s.%s of type %s", JsonTypeName(got), where_, key, want);
}

Status JsonRecord::String(std::string_view key, std::string& out) const {
  const Json* v = Find(key);
  if (!v || v->is_null()) return Ok();
  if (!v->is_string()) return Fail(TypeError(key, *v, "string"));
  out = v->get<std::string>();
  return Ok();
}

Status JsonRecord::Bool(std::string_view key, bool& out) const {
  const Json* v = Find(key);
  if (!v || v->is_null()) return Ok();
  if (!v->is_boolean()) return Fail(TypeError(key, *v, "bool"));
  out = v->get<bool>();
  return Ok();
}

Status JsonRecord::Int(std::string_view key, int64_t& out) const {
  const Json* v = Find(key);
  if (!v || v->is_null()) return Ok();
  // The library keeps 1.0 and 1e3 as floating point, so they are refused even though their values
  // are whole.
  if (v->is_number_integer()) {
    // Non-negative literals are stored unsigned, so 9223372036854775808 gets this far and would
    // turn negative in the conversion below.
    if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return Fail(TypeError(key, *v, "int64"));
    }
    out = v->get<int64_t>();
    return Ok();
  }
  return Fail(TypeError(key, *v, "int64"));
}

Status JsonRecord::Int(std::string_view key, int& out) const {
  // Starting from out means that an absent or null member passes the range check and writes the
  // same value back.
  int64_t wide = out;
  if (auto st = Int(key, wide); !st) return st;
  // The starting value fits, so a value out of range must have come from a member, and Find cannot
  // return null here.
  if (wide < INT32_MIN || wide > INT32_MAX) return Fail(TypeError(key, *Find(key), "int"));
  out = static_cast<int>(wide);
  return Ok();
}

Status JsonRecord::Raw(std::string_view key, std::string& out) const {
  const Json* v = Find(key);
  if (!v) return Ok();
  // The text is written anew from the parsed value, so the spacing of the input is not kept.
  out = DumpJson(*v);
  return Ok();
}

Status JsonRecord::StringList(std::string_view key, std::vector<std::string>& out) const {
  const Json* v = Find(key);
  if (!v) return Ok();
  if (v->is_null()) {
    out.clear();
    return Ok();
  }
  if (!v->is_array()) return Fail(TypeError(key, *v, "[]string"));
  // Collected apart from out, so a bad element halfway through does not leave a partial list
  // behind.
  std::vector<std::string> list;
  for (const auto& e : *v) {
    // A null element keeps its place as an empty string: ["a",null] gives "a" and "".
    if (e.is_null()) {
      list.emplace_back();
      continue;
    }
    if (!e.is_string()) return Fail(TypeError(key, e, "string"));
    list.push_back(e.get<std::string>());
  }
  out = std::move(list);
  return Ok();
}

Status JsonRecord::StringMap(std::string_view key, std::map<std::string, std::string>& out, bool* present) const {
  // For an absent member present is not written either, so the caller must give it a starting
  // value.
  const Json* v = Find(key);
  if (!v) return Ok();
  if (v->is_null()) {
    out.clear();
    if (present) *present = false;
    return Ok();
  }
  if (!v->is_object()) return Fail(TypeError(key, *v, "map[string]string"));
  std::map<std::string, std::string> table;
  for (auto it = v->begin(); it != v->end(); ++it) {
    // As in StringList, null becomes an empty string, so the key stays in the map.
    if (it->is_null()) {
      table[it.key()] = "";
      continue;
    }
    if (!it->is_string()) return Fail(TypeError(key, *it, "string"));
    table[it.key()] = it->get<std::string>();
  }
  out = std::move(table);
  // An empty object also gets here: {} and null both leave the map empty, and only present tells
  // them apart.
  if (present) *present = true;
  return Ok();
}

}  // namespace zumira::base
