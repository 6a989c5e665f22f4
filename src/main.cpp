// Process entry: runs the command tree and maps its error to the exit status.
#include "cli/root.h"
#include "platform/child_groups.h"
#include "platform/core_dumps.h"

int main(int argc, char** argv) {
  // A crash must not leave the API key and the order token behind in a core file. Lowering a
  // limit cannot fail for lack of rights, so there is nothing to report.
  (void)zumira::platform::DisableCoreDumps();
  // An interrupt, termination or hang-up takes the tool servers and whatever they started along.
  zumira::platform::InstallChildCleanupHandlers();
  return zumira::cli::Execute(argc, argv) ? 0 : 1;
}
