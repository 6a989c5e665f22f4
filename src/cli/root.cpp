// PLACEHOLDER until the command tree lands: replaced by the real root command.
#include "cli/root.h"
namespace zumira::cli {
base::Status Execute(int, char**) { return base::Fail("not built yet"); }
}  // namespace zumira::cli
