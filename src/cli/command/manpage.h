// A manual page in roff (man(7) macros) generated from a command tree, so that it lists exactly the
// commands and options the parser accepts.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/command/command.h"

namespace zumira::cli::command {

// A section the tree cannot give: a title ("FILES") and either tagged items (term, description)
// or preformatted text shown as it is, or both (text first).
struct ManSection {
  std::string title;
  std::string text;
  std::vector<std::pair<std::string, std::string>> items;
};

struct ManPageInfo {
  std::string section = "1";
  std::string source;  // footer, e.g. "zumira 1.2.0"
  std::string manual = "User Commands";
  std::vector<ManSection> sections;  // after COMMANDS, in this order
};

// NAME (root name and short text), SYNOPSIS (the root's usage lines), DESCRIPTION (its long text,
// else its short text), OPTIONS (the root's own and persistent options), COMMANDS (every visible
// command below the root, depth first and sorted by name, with its aliases and own options), then
// info.sections. Call root.InitDefaults() first so that the built-in commands and help options are
// part of the tree.
std::string ManPage(const Command& root, const ManPageInfo& info);

}  // namespace zumira::cli::command
