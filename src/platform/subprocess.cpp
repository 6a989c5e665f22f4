#include "platform/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "platform/child_groups.h"

namespace zumira::platform {
namespace {

// Longest single poll while waiting; cancellation of a context is noticed within this time.
constexpr auto kPollSlice = std::chrono::milliseconds(20);

std::string SignalName(int sig) {
  switch (sig) {
    case SIGKILL: return "killed";
    case SIGTERM: return "terminated";
    case SIGINT: return "interrupt";
    case SIGPIPE: return "broken pipe";
    case SIGSEGV: return "segmentation fault";
    case SIGABRT: return "aborted";
    case SIGHUP: return "hangup";
    default: {
      const char* d = ::strsignal(sig);
      return d ? d : "signal " + std::to_string(sig);
    }
  }
}

// Writes without letting a broken pipe raise SIGPIPE for the whole process.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t len) {
  sigset_t pipe_set, old_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigemptyset(&pending);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t n = ::write(fd, data, len);
  int err = errno;
  if (n < 0 && err == EPIPE && !was_pending) {
    timespec zero{};
    while (::sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = err;
  return n;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

base::Result<std::unique_ptr<Subprocess>> Subprocess::Start(const base::Context& ctx, const SpawnOptions& launch) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0) return base::Fail(base::Format("pipe: %s", std::strerror(errno)));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    int err = errno;
    CloseFd(in[0]);
    CloseFd(in[1]);
    return base::Fail(base::Format("pipe: %s", std::strerror(err)));
  }

  auto pid = Spawn(launch, ChildStreams{.in = in[0], .out = out[1], .err = -1});
  CloseFd(in[0]);
  CloseFd(out[1]);
  if (!pid) {
    CloseFd(in[1]);
    CloseFd(out[0]);
    return base::Fail(pid.error());
  }
  // Killed with its group should this program be interrupted or terminated before reaping it.
  RegisterChildGroup(*pid);
  ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<Subprocess>(new Subprocess(ctx, *pid, in[1], out[0]));
}

Subprocess::Subprocess(const base::Context& ctx, pid_t pid, int in_fd, int out_fd)
    : bound_(ctx), pid_(pid), in_fd_(in_fd), out_fd_(out_fd) {
  auto [watch, stop] = base::Context::WithCancel(ctx);
  stop_watch_ = stop;
  // The watch ends when the bound context does or when StopWatch cancels it; only the first
  // kills. The child is not reaped before the thread is joined, so its pid is still ours.
  watcher_ = std::thread([this, watch = watch] {
    while (!watch.WaitFor(std::chrono::hours(1))) {
    }
    if (bound_.Done()) SignalGroup();
  });
}

Subprocess::~Subprocess() {
  CloseFd(in_fd_);
  CloseFd(out_fd_);
  if (!reaped_) {
    Kill();
    (void)Wait();
  }
  StopWatch();
}

void Subprocess::StopWatch() {
  if (!watcher_.joinable()) return;
  stop_watch_();
  watcher_.join();
}

std::optional<base::Error> Subprocess::ContextEnd(const base::Context& ctx) const {
  if (auto err = bound_.Err()) return err;
  return ctx.Err();
}

base::Status Subprocess::WaitReady(const base::Context& ctx, int fd, short events) {
  while (true) {
    if (auto err = ContextEnd(ctx)) {
      Kill();
      return base::Fail(*err);
    }
    auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(kPollSlice);
    for (const auto& dl : {ctx.Deadline(), bound_.Deadline()}) {
      if (!dl) continue;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*dl - base::Clock::now());
      slice = std::max(std::chrono::milliseconds(0), std::min(slice, left + std::chrono::milliseconds(1)));
    }
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, static_cast<int>(slice.count()));
    if (rc < 0 && errno != EINTR) return base::Fail(base::Format("poll: %s", std::strerror(errno)));
    if (rc > 0) return base::Ok();
  }
}

base::Status Subprocess::Write(const base::Context& ctx, std::string_view data) {
  if (in_fd_ < 0) return base::Fail("write stdin: file already closed");
  while (!data.empty()) {
    if (auto st = WaitReady(ctx, in_fd_, POLLOUT); !st) return st;
    ssize_t n = WriteNoSigpipe(in_fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      int err = errno;
      if (killed_) {
        if (auto end = ContextEnd(ctx)) return base::Fail(*end);
      }
      return base::Fail(base::Format("write stdin: %s", std::strerror(err)));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

base::Result<size_t> Subprocess::Read(const base::Context& ctx, char* buf, size_t len) {
  if (out_fd_ < 0) return base::Fail("read stdout: file already closed");
  while (true) {
    if (auto st = WaitReady(ctx, out_fd_, POLLIN); !st) return base::Fail(st.error());
    ssize_t n = ::read(out_fd_, buf, len);
    // The end of output of a child killed because a context ended is that context's error.
    if (n == 0 && killed_) {
      if (auto err = ContextEnd(ctx)) return base::Fail(*err);
    }
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR || errno == EAGAIN) continue;
    return base::Fail(base::Format("read stdout: %s", std::strerror(errno)));
  }
}

void Subprocess::CloseStdin() { CloseFd(in_fd_); }

void Subprocess::Kill() {
  if (reaped_ || pid_ <= 0) return;
  SignalGroup();
}

void Subprocess::SignalGroup() {
  killed_ = true;  // before the signal, so a reader that sees the end of output knows why
  // The group first (children the program started), then the process itself in case it left it.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

base::Status Subprocess::Wait() {
  if (reaped_) return wait_status_;
  StopWatch();
  UnregisterChildGroup(pid_);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  reaped_ = true;
  CloseFd(in_fd_);
  CloseFd(out_fd_);
  if (r < 0) {
    wait_status_ = base::Fail(base::Format("wait: %s", std::strerror(errno)));
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    wait_status_ = base::Fail(base::Format("exit status %d", WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    wait_status_ = base::Fail("signal: " + SignalName(WTERMSIG(status)));
  }
  return wait_status_;
}

}  // namespace zumira::platform
