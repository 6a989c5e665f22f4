// Pieces of the direct order-service calls: finding the tool, recognising discovered tools and
// building their arguments from an input schema. Declared here for the calls and their tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json_record.h"
#include "base/result.h"
#include "config/config.h"
#include "mcpbridge/tool.h"

namespace zumira::model {

// A discovered tool and the server that lists it; pref: the server belongs to the order service.
struct cand {
  config::MCPServerCfg srv;
  mcpbridge::Tool tool;
  bool pref = false;
};

// TokenInvalidError of err when its chain holds ErrOrderTokenInvalid, else err unchanged.
base::Error mapOrderTokenError(base::Error err);
// One failure stands alone; several are joined, one per line.
base::Error joinFailures(std::vector<base::Error> failures);

// The trimmed name, else the trimmed URL, else "mcp".
std::string mcpLabel(const config::MCPServerCfg& srv);
// The tools a server lists, over a session opened and closed for the purpose; a failure is
// prefixed with the server's label.
base::Result<std::vector<mcpbridge::Tool>> listServerTools(const base::Context& ctx, const config::MCPServerCfg& srv);

// The first order-service server (in effect, recognised by URL) that lists a tool of exactly this name.
base::Result<config::MCPServerCfg> findZumiraToolServer(const base::Context& ctx, const config::Config& cfg,
                                                        const std::string& tool);

bool isSearchProductTool(std::string_view name);
bool isNearbyStoreTool(std::string_view name, std::string_view description);
bool preferZumiraMCP(const config::MCPServerCfg& srv);

// Arguments of a product-search tool: the store id and the search text under the names its input
// schema gives (default deptId and query).
base::Result<base::Json> buildDeptQueryArgs(int64_t dept_id, const std::string& query, std::string_view schema);
// Arguments of a nearby-store tool: latitude and longitude under the names its input schema gives.
base::Result<base::Json> buildLatLngArgs(double lat, double lng, std::string_view schema);
// The best latitude and longitude property names by a loose test of the names; empty when none.
std::pair<std::string, std::string> guessLatLngKeys(const base::Json& properties);
// The number as its property schema types it: a string type gets the shortest plain decimal text
// that reads back as the number (no exponent), anything else a JSON number.
base::Json coercePropType(double v, const base::Json& prop_schema);
// The shortest plain decimal text (no exponent) that reads back as v.
std::string plainDecimal(double v);

}  // namespace zumira::model
