// Process environment access under one lock, so that tasks may read while another sets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zumira::base {

std::optional<std::string> LookupEnv(std::string_view name);
std::string Getenv(std::string_view name);  // empty when unset
Status Setenv(std::string_view name, std::string_view value);
Status Unsetenv(std::string_view name);
// A copy of the whole environment as "NAME=value" entries.
std::vector<std::string> Environ();

}  // namespace zumira::base
