// The conversation engine's single entry: one answer of the model to a system text and a history.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "model/msg.h"

namespace zumira::config {
struct Config;
}

namespace zumira::model {

class OrderRegistry;

// Validates the active profile of cfg (a copy is validated; cfg is not changed), then answers.
// progress and reasoning may be empty; registry is the chat's order registry (null in the
// one-shot run). Cancelling ctx ends every request.
base::Result<Msg> Complete(const base::Context& ctx, const config::Config& cfg, const std::string& system,
                           const std::vector<Msg>& history, ProgressFunc progress, ReasoningFunc reasoning,
                           OrderRegistry* registry);

// One request without tools: the system text (when not blank) and the history, answered through
// chatCompletionPreferStream.
base::Result<Msg> completePlain(const base::Context& ctx, const config::Config& cfg, const std::string& api_key,
                                const std::string& system, const ProgressFunc& progress, const ReasoningFunc& reasoning,
                                const std::vector<Msg>& history);

}  // namespace zumira::model
