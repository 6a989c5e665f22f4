// One conversation message as callers keep it, and the callbacks through which the engine reports
// progress and streamed reasoning.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/json_record.h"

namespace zumira::model {

struct Msg {
  std::string Role;              // "role": "system", "user" or "assistant"
  std::string Content;           // "content"
  std::string ReasoningContent;  // "reasoning_content", left out when empty

  bool operator==(const Msg&) const = default;
};

base::Json MsgToJson(const Msg& m);
base::Result<Msg> MsgFromJson(const base::Json& j);

// A short status text ("模型推理中…").
using ProgressFunc = std::function<void(std::string_view)>;
// The whole reasoning text received so far for the current model request. The view is valid only
// during the call; the receiver replaces what it shows.
using ReasoningFunc = std::function<void(std::string_view)>;

}  // namespace zumira::model
