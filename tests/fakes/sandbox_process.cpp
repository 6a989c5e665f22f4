/*
 * Runs the order sandbox as a child process and learns its address from the first line it prints.
 * Start launches the program, reads that line within a time limit and takes the port and URL from
 * it. Stop closes standard input, drains the output and waits for the exit; the destructor calls
 * it too.
 */
#include "fakes/sandbox_process.h"

#include <unistd.h>

#include <cstdlib>

#include "base/context.h"
#include "base/format.h"
#include "platform/subprocess.h"

namespace zumira::fakes {

base::Result<std::unique_ptr<SandboxProcess>> SandboxProcess::Start(const SandboxOptions& opts) {
  if (::access(kSandboxProgram, X_OK) != 0) {
    return base::Fail(base::Format("order-sandbox 未构建：%s", kSandboxProgram));
  }
  std::vector<std::string> args = {"--token",       opts.token,
                                   "--data",        kSandboxData,
                                   "--quiet",       "--exit-on-stdin-eof",
                                   "--max-seconds", std::to_string(opts.max_seconds)};
  args.insert(args.end(), opts.extra_args.begin(), opts.extra_args.end());
  auto proc = platform::Subprocess::Start(base::Context::Background(), {kSandboxProgram, args, {}});
  if (!proc) return base::Fail(proc.error());

  // From here the object owns the process, so the failure return below also stops it through the
  // destructor.
  std::unique_ptr<SandboxProcess> sb(new SandboxProcess());
  sb->proc_ = std::move(*proc);
  sb->token_ = opts.token;

  // The first line of standard output; a read that outlasts the limit kills the process.
  auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), opts.start_limit);
  std::string line;
  char c = 0;
  while (true) {
    // Reads single bytes so that nothing after the first line is consumed.
    auto n = sb->proc_->Read(ctx, &c, 1);
    if (!n || *n == 0 || c == '\n') break;
    line += c;
  }
  cancel();
  const std::string prefix = "listening http://127.0.0.1:";
  if (line.rfind(prefix, 0) != 0) return base::Fail(base::Format("order-sandbox 未就绪，首行：%q", line));
  sb->port_ = std::atoi(line.c_str() + prefix.size());
  sb->url_ = line.substr(std::string("listening ").size());
  return sb;
}

void SandboxProcess::Stop() {
  // Makes a second call, such as the destructor's after an explicit Stop, do nothing.
  if (stopped_ || !proc_) return;
  stopped_ = true;
  proc_->CloseStdin();
  auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), std::chrono::seconds(10));
  char buf[256];
  // Draining keeps the child from blocking on a full output pipe while it exits.
  while (true) {
    auto n = proc_->Read(ctx, buf, sizeof buf);
    if (!n || *n == 0) break;
  }
  cancel();
  (void)proc_->Wait();
}

SandboxProcess::~SandboxProcess() { Stop(); }

}  // namespace zumira::fakes
