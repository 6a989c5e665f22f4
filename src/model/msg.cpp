/*
 * Converts a Msg to a JSON object and back; roles are not judged here but in DecodeMessages.
 */
#include "model/msg.h"

#include <nlohmann/json.hpp>

namespace zumira::model {

base::Json MsgToJson(const Msg& m) {
  base::Json j = base::Json::object();
  j["role"] = m.Role;
  j["content"] = m.Content;
  // Left out when empty, so ordinary messages carry just role and content.
  if (!m.ReasoningContent.empty()) j["reasoning_content"] = m.ReasoningContent;
  return j;
}

base::Result<Msg> MsgFromJson(const base::Json& j) {
  auto rec = base::JsonRecord::Of(j, "Msg");
  if (!rec) return base::Fail(rec.error());
  Msg m;
  // Stops at the first field that fails to decode.
  for (auto [key, field] :
       {std::pair{"role", &m.Role}, {"content", &m.Content}, {"reasoning_content", &m.ReasoningContent}}) {
    if (auto st = rec->String(key, *field); !st) return base::Fail(st.error());
  }
  return m;
}

}  // namespace zumira::model
