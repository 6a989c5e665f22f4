// Answers the program gives without building the command tree: the root's help text for exactly
// `zumira -h` or `zumira --help`, and the version line for exactly `zumira --version` or
// `zumira version`. The help text is the one the tree renders; the program is given it as the tree
// rendered it when the program was built (tools/root-help), and a test holds the two equal.
#pragma once

#include <string_view>

namespace zumira::cli {

// Writes the answer for these words (argv[0] skipped) to fd and returns true, or returns false
// when the command tree must run. An empty root_help leaves -h and --help to the tree. Like the
// tree, it does not fail for output that cannot be written.
bool AnswerQuickly(int argc, const char* const* argv, std::string_view root_help, int fd);

}  // namespace zumira::cli
