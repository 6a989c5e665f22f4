// Sub-processes with pipes: start a program found on the search path, write to its standard
// input, read its standard output with waits that end with a Context, kill and reap it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "platform/spawn.h"

namespace zumira::platform {

// A running child with pipes to its standard input and output; its standard error goes to
// /dev/null and it leads its own process group, which KillChildGroups reaches until it is
// reaped. Every descriptor is close-on-exec.
// The bound context (given to Start) and the one given to each Read/Write are both watched:
// when either ends, the process is killed and the call returns that context's error. The bound
// context is also watched between calls: the child is killed as soon as it ends.
class Subprocess {
 public:
  static base::Result<std::unique_ptr<Subprocess>> Start(const base::Context& ctx, const SpawnOptions& launch);

  ~Subprocess();  // kills and reaps the child if it is still there
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  // Writes all of data to the child's standard input.
  base::Status Write(const base::Context& ctx, std::string_view data);
  // Reads what is available (waiting for at least one byte) into buf; 0 means end of output.
  base::Result<size_t> Read(const base::Context& ctx, char* buf, size_t len);
  void CloseStdin();
  // SIGKILL to the process group at once; nothing when already reaped.
  void Kill();
  // Reaps the child: "exit status N" or "signal: NAME" when it did not exit with 0.
  // Later calls return the first outcome.
  base::Status Wait();

  pid_t pid() const { return pid_; }
  // True once Kill sent the signal (so "signal: killed" came from us).
  bool killed() const { return killed_.load(); }

 private:
  Subprocess(const base::Context& ctx, pid_t pid, int in_fd, int out_fd);
  // Waits for fd to be ready for events; the error of a context that ended, after killing.
  base::Status WaitReady(const base::Context& ctx, int fd, short events);
  void SignalGroup();
  // The error of the bound context or of ctx when either has ended.
  std::optional<base::Error> ContextEnd(const base::Context& ctx) const;
  // Ends the watch of the bound context; after this nothing else signals the child.
  void StopWatch();

  base::Context bound_;
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  bool reaped_ = false;
  std::atomic<bool> killed_ = false;
  base::Status wait_status_;
  base::CancelFunc stop_watch_;
  std::thread watcher_;  // kills the child when the bound context ends; joined before reaping
};

}  // namespace zumira::platform
