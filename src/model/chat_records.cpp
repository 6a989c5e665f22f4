/*
 * Writes a chat request as JSON text, using the ordered JSON type so that members appear in the
 * order they are added. Messages and tool calls are converted by local helpers, while each tool's
 * parameter text is checked and parsed so that it lands in the body as a value, not as a quoted
 * string. The first bad parameter text fails the whole encoding.
 */
#include "model/chat_records.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json_record.h"

namespace zumira::model {
namespace {

using OJson = nlohmann::ordered_json;

// The arguments stay a JSON string and are not parsed: {"a":1} is written as "{\"a\":1}", so even
// text that is not valid JSON can be sent back.
OJson ToolCallsJson(const std::vector<toolCallPart>& calls) {
  OJson list = OJson::array();
  for (const auto& c : calls) {
    OJson fn = OJson::object();
    fn["name"] = c.Function.Name;
    fn["arguments"] = c.Function.Arguments;
    OJson one = OJson::object();
    one["id"] = c.ID;
    one["type"] = c.Type;
    one["function"] = std::move(fn);
    list.push_back(std::move(one));
  }
  return list;
}

// A message that holds just tool calls therefore has no "content" member at all, not an empty one.
OJson MessageJson(const chatMsg& m) {
  OJson j = OJson::object();
  j["role"] = m.Role;
  if (!m.Content.empty()) j["content"] = m.Content;
  if (!m.ReasoningContent.empty()) j["reasoning_content"] = m.ReasoningContent;
  if (!m.ToolCalls.empty()) j["tool_calls"] = ToolCallsJson(m.ToolCalls);
  if (!m.ToolCallID.empty()) j["tool_call_id"] = m.ToolCallID;
  if (!m.Name.empty()) j["name"] = m.Name;
  return j;
}

}  // namespace

base::Status checkJsonDepth(std::string_view text) { return base::CheckJsonDepth(text); }

base::Result<std::string> encodeChatRequest(const chatReqTools& req) {
  OJson body = OJson::object();
  body["model"] = req.Model;
  OJson msgs = OJson::array();
  for (const auto& m : req.Messages) msgs.push_back(MessageJson(m));
  body["messages"] = std::move(msgs);
  if (req.Tools.empty()) {
    body["tools"] = nullptr;
  } else {
    OJson tools = OJson::array();
    for (const auto& t : req.Tools) {
      OJson params;  // null when empty
      if (!t.Function.Parameters.empty()) {
        // Has to precede the parse, which would already build the nested values.
        if (auto st = checkJsonDepth(t.Function.Parameters); !st) {
          return base::Fail(
              base::Format("json: invalid parameters of tool %q: %s", t.Function.Name, st.error().message()));
        }
        // The library reports bad text by throwing; the exception is turned into a failure that
        // names the tool.
        try {
          params = OJson::parse(t.Function.Parameters);
        } catch (const OJson::exception& e) {
          return base::Fail(base::Format("json: invalid parameters of tool %q: %s", t.Function.Name, e.what()));
        }
      }
      OJson fn = OJson::object();
      fn["name"] = t.Function.Name;
      fn["description"] = t.Function.Description;
      fn["parameters"] = std::move(params);
      OJson def = OJson::object();
      def["type"] = t.Type;
      def["function"] = std::move(fn);
      tools.push_back(std::move(def));
    }
    body["tools"] = std::move(tools);
  }
  if (!req.ToolChoice.empty()) body["tool_choice"] = req.ToolChoice;
  // Writes compact text. With the default handler dump would throw on invalid UTF-8, for instance
  // in a message's content; here such bytes become replacement characters.
  return body.dump(-1, ' ', false, OJson::error_handler_t::replace);
}

}  // namespace zumira::model
