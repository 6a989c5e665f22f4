// Starting a program as a child of its own: the launch every sub-process of this program shares.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace zumira::platform {

struct SpawnOptions {
  std::string program;            // looked up on PATH unless it contains a "/"
  std::vector<std::string> args;  // arguments after argv[0]
  // "NAME=value" entries added to the inherited environment; a later entry for a name wins.
  std::vector<std::string> extra_env;
  // The variables of this process the child inherits: all of them when absent, else only those
  // the list names (an entry ending in "*" names every variable beginning with the rest).
  std::optional<std::vector<std::string>> inherit = std::nullopt;
};

// The child's standard input, output and error: each a descriptor of this process to duplicate,
// or /dev/null when negative.
struct ChildStreams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// The environment a child gets: base followed by extra, where the last entry for a name wins
// (it takes the place of the last occurrence). Entries without "=" are kept as they are.
std::vector<std::string> MergeEnviron(const std::vector<std::string>& base, const std::vector<std::string>& extra);

// The entries of env whose names the list allows (see SpawnOptions::inherit), in their order.
std::vector<std::string> FilterEnviron(const std::vector<std::string>& env, const std::vector<std::string>& allowed);

// Starts the program in its own process group (so an interrupt meant for this process leaves it
// alone and a kill of the group reaches its children), with no blocked signals and default SIGPIPE
// whatever this process does with them. The caller reaps the returned pid.
base::Result<pid_t> Spawn(const SpawnOptions& launch, const ChildStreams& streams);

}  // namespace zumira::platform
