// The root command `zumira`: builds the command tree and runs it over the process arguments.
#pragma once

#include "base/result.h"

namespace zumira::cli {

// Builds the command tree, runs the parser over argv and returns the error of the command that
// ran (already printed by the parser).
base::Status Execute(int argc, char** argv);

}  // namespace zumira::cli
