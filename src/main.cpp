// Process entry: runs the command tree and maps its error to the exit status.
#include "cli/root.h"
#include "platform/child_groups.h"

int main(int argc, char** argv) {
  // An interrupt or termination takes the tool servers and whatever they started along.
  zumira::platform::InstallChildCleanupHandlers();
  return zumira::cli::Execute(argc, argv) ? 0 : 1;
}
