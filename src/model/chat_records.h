// Records exchanged with the chat-completions endpoint: the request body with its messages and
// tool definitions, and the assembled assistant answer with its tool calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zumira::model {

struct toolCallFunction {
  std::string Name;       // "name"
  std::string Arguments;  // "arguments": the arguments' JSON text exactly as the model wrote it

  bool operator==(const toolCallFunction&) const = default;
};

struct toolCallPart {
  std::string ID;             // "id"
  std::string Type;           // "type"
  toolCallFunction Function;  // "function"

  bool operator==(const toolCallPart&) const = default;
};

// One message as sent; every member but "role" is left out when empty.
struct chatMsg {
  std::string Role;                     // "role"
  std::string Content;                  // "content"
  std::string ReasoningContent;         // "reasoning_content"
  std::vector<toolCallPart> ToolCalls;  // "tool_calls"
  std::string ToolCallID;               // "tool_call_id"
  std::string Name;                     // "name"
};

struct chatToolFunction {
  std::string Name;         // "name"
  std::string Description;  // "description"
  std::string Parameters;   // "parameters": raw JSON, inserted as it is (null when empty)
};

struct chatToolDef {
  std::string Type = "function";  // "type"
  chatToolFunction Function;      // "function"
};

// The request body; members are written in this order.
struct chatReqTools {
  std::string Model;               // "model"
  std::vector<chatMsg> Messages;   // "messages"
  std::vector<chatToolDef> Tools;  // "tools": always written, null when empty
  std::string ToolChoice;          // "tool_choice": left out when empty
};

struct assistantMessage {
  std::string Role;                     // "role"
  std::string Content;                  // "content"
  std::string ReasoningContent;         // "reasoning_content"
  std::vector<toolCallPart> ToolCalls;  // "tool_calls"

  bool operator==(const assistantMessage&) const = default;
};

// The JSON text of the request body; fails when a tool's parameters are not valid JSON.
base::Result<std::string> encodeChatRequest(const chatReqTools& req);

// Refuses JSON text nested deeper than 512 arrays and objects ("json: exceeded max depth"): the
// JSON library copies and writes nested values recursively, and such text would overflow the stack.
base::Status checkJsonDepth(std::string_view text);

}  // namespace zumira::model
