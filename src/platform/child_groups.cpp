#include "platform/child_groups.h"

#include <signal.h>

#include <atomic>

namespace zumira::platform {
namespace {

// A fixed table of lock-free slots (0 = free): a signal handler may read it at any moment.
constexpr int kSlots = 256;
std::atomic<pid_t> g_groups[kSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free);

void OnTerminatingSignal(int sig) {
  KillChildGroups();
  // SA_RESETHAND put the default action back and SA_NODEFER lets it act at once.
  ::raise(sig);
}

}  // namespace

bool RegisterChildGroup(pid_t pgid) {
  if (pgid <= 0) return false;
  for (auto& slot : g_groups) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, pgid)) return true;
  }
  return false;
}

void UnregisterChildGroup(pid_t pgid) {
  if (pgid <= 0) return;
  for (auto& slot : g_groups) {
    pid_t expected = pgid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void KillChildGroups() {
  for (auto& slot : g_groups) {
    pid_t pgid = slot.load();
    if (pgid > 0) ::kill(-pgid, SIGKILL);
  }
}

void InstallChildCleanupHandlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = OnTerminatingSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace zumira::platform
