// The process groups of live children, so that an interrupt, termination or hang-up of this
// program takes them (and whatever they started) along instead of leaving them to init.
#pragma once

#include <sys/types.h>

namespace zumira::platform {

// Records a child that leads its own process group; false when the table is full.
bool RegisterChildGroup(pid_t pgid);
// Forgets it; called before the child is reaped, so a reused id is never signalled.
void UnregisterChildGroup(pid_t pgid);
// SIGKILL to every recorded group. Async-signal-safe: signal handlers call it.
void KillChildGroups();
// Handlers for SIGINT, SIGTERM and SIGHUP (a signal this process ignores stays ignored):
// KillChildGroups, then the signal's default action, so the exit status still tells which signal
// ended us.
void InstallChildCleanupHandlers();

}  // namespace zumira::platform
