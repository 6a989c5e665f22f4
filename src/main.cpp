// Process entry: runs the command tree and maps its error to the exit status.
#include "cli/root.h"

int main(int argc, char** argv) { return zumira::cli::Execute(argc, argv) ? 0 : 1; }
