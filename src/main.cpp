// Process entry: answers -h, --help and --version at once, otherwise runs the command tree and
// maps its error to the exit status.
#include <unistd.h>

#include "cli/quick_answer.h"
#include "cli/root.h"
#include "cli/root_help_text.h"
#include "platform/child_groups.h"
#include "platform/core_dumps.h"

int main(int argc, char** argv) {
  // A crash must not leave the API key and the order token (the environment may hold it) behind
  // in a core file. Lowering a limit cannot fail for lack of rights, so there is nothing to report.
  (void)zumira::platform::DisableCoreDumps();
  // The help text asked for most often needs no command tree, whose building costs more than the
  // rest of the start; nor does the version.
  if (zumira::cli::AnswerQuickly(argc, argv, kRootHelpText, STDOUT_FILENO)) return 0;
  // An interrupt, termination or hang-up takes the tool servers and whatever they started along.
  zumira::platform::InstallChildCleanupHandlers();
  return zumira::cli::Execute(argc, argv) ? 0 : 1;
}
