// The MCP tools of one call of Complete: a session per configured server, their tools offered to
// the model under exported names, and the route from each exported name back to its session.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "mcpbridge/session.h"
#include "model/chat_records.h"
#include "model/msg.h"

namespace zumira::model {

struct toolRoute {
  size_t sessionIdx = 0;  // position in the session list
  std::string mcpName;    // the tool's name as its server lists it
};
using toolRoutes = std::map<std::string, toolRoute>;  // exported name -> route

// Sessions that opened and listed at least one tool, in server order. Each session closes when
// the list goes (ToolSession closes itself when destroyed), so every way out of a call closes
// them all.
using toolSessions = std::vector<mcpbridge::ToolSession>;

struct collectedTools {
  size_t servers = 0;  // servers in effect
  toolSessions sessions;
  toolRoutes routes;
  std::vector<chatToolDef> defs;
  std::optional<base::Error> err;  // every per-server failure, one per line; the rest stays valid
};

collectedTools collectMCPTools(const base::Context& ctx, const config::Config& cfg, const ProgressFunc& progress);

// Fails when the order service is configured but none of the routes leads to it.
std::optional<base::Error> ensureZumiraOrderToolsLoaded(const config::Config& cfg, const toolRoutes& routes,
                                                        const toolSessions& sessions,
                                                        const std::optional<base::Error>& collect_err);

}  // namespace zumira::model
