/*
 * Scans the fields linearly, with one search serving both const and mutable callers.
 */
#include "net/header_fields.h"

#include "base/strings.h"

namespace zumira::net {

const std::string* FindHeader(const HeaderFields& fields, std::string_view name) {
  for (const auto& [k, v] : fields) {
    if (base::EqualFoldASCII(k, name)) return &v;
  }
  return nullptr;
}

std::string* FindHeader(HeaderFields& fields, std::string_view name) {
  // Without as_const this overload would call itself without end.
  return const_cast<std::string*>(FindHeader(std::as_const(fields), name));
}

}  // namespace zumira::net
