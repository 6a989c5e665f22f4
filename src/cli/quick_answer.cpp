/*
 * Answers a command line of exactly one help or version word directly on a file descriptor, and
 * reports to the caller whether it did.
 */
#include "cli/quick_answer.h"

#include "base/fd_write.h"
#include "cli/commands.h"

namespace zumira::cli {

bool AnswerQuickly(int argc, const char* const* argv, std::string_view root_help, int fd) {
  // argc includes the program name, so 2 means one word; "zumira version x" has 3 and is left to
  // the tree.
  if (argc != 2) return false;
  std::string_view word = argv[1];
  if ((word == "-h" || word == "--help") && !root_help.empty()) {
    (void)base::WriteAll(fd, root_help);
    return true;
  }
  if (word == "--version" || word == "version") {
    (void)base::WriteAll(fd, VersionLine());
    return true;
  }
  return false;
}

}  // namespace zumira::cli
