/*
 * Runs a server as a child process and trades single-line messages with it. A request is written
 * through writeJSON, then readLine supplies lines until replyTo accepts one. Incoming bytes
 * collect in stdout_, which may hold several lines or part of one between calls. Writes are locked
 * but reads are not, so one request at a time may wait for its reply.
 */
#include "mcpbridge/stdio.h"

#include "base/format.h"
#include "mcpbridge/jsonrpc.h"

namespace zumira::mcpbridge {

const std::vector<std::string>& stdioInheritedEnv() {
  static const std::vector<std::string> names{"HOME", "LOGNAME", "PATH", "SHELL", "TERM", "USER", "LANG", "LC_*"};
  return names;
}

// A zero or negative setting selects the default of 60 seconds.
std::chrono::seconds stdioTimeout(const config::MCPServerCfg& srv) {
  return srv.Timeout > 0 ? std::chrono::seconds(srv.Timeout) : kDefaultStdioTimeout;
}

base::Result<std::unique_ptr<client>> client::dial(const base::Context& ctx, const config::MCPServerCfg& srv) {
  platform::SpawnOptions launch;
  launch.program = srv.Command;
  if (srv.Args) launch.args = *srv.Args;
  launch.inherit = stdioInheritedEnv();
  if (srv.Env) {
    for (const auto& [k, v] : *srv.Env) launch.extra_env.push_back(std::string(k).append("=").append(v));
  }
  auto cmd = platform::Subprocess::Start(ctx, launch);
  if (!cmd) return base::Fail(cmd.error());
  return std::unique_ptr<client>(new client(std::move(*cmd)));
}

client::~client() { (void)Close(); }

base::Result<RawValue> client::request(const base::Context& ctx, int64_t id, std::string_view method,
                                       const base::Json& params) {
  if (auto st = writeJSON(ctx, encodeRequest(id, method, params)); !st) return base::Fail(st.error());
  while (true) {
    // Checked for every line, because lines already buffered are returned without a Read that
    // would notice the context: a server streaming unrelated lines could otherwise hold the loop
    // past its end.
    if (auto err = ctx.Err()) return base::Fail(*err);
    auto line = readLine(ctx);
    if (!line) return base::Fail(line.error());
    // No value means the line is not the reply to this id, such as a notification from the server;
    // it is dropped and reading goes on.
    if (auto reply = replyTo(id, *line)) return std::move(*reply);
  }
}

base::Status client::notify(const base::Context& ctx, std::string_view method, const base::Json& params) {
  return writeJSON(ctx, encodeNotification(method, params));
}

base::Status client::writeJSON(const base::Context& ctx, const std::string& text) {
  // Held for the whole message so that lines from two writers cannot mix.
  std::lock_guard lock(wmu_);
  if (!cmd_) return base::Fail("write stdin: file already closed");
  return cmd_->Write(ctx, text + "\n");
}

base::Result<std::string> client::readLine(const base::Context& ctx) {
  while (true) {
    // Buffered lines come first, as one Read can deliver several; reading again too early could
    // block while an answer is already here.
    if (auto line = stdout_.Next()) return std::move(*line);
    if (stdout_.Overflowed()) {
      return base::Fail(base::MakeError("stdio reply line longer than %d bytes", kMaxStdioLineBytes));
    }
    if (eof_ || !cmd_) return base::Fail("EOF");
    auto n = cmd_->Read(ctx, buf_.data(), buf_.size());
    if (!n) return base::Fail(n.error());
    // Zero bytes mark the end of output. The loop runs once more after Finish, so a last line it
    // releases is returned before "EOF" is reported.
    if (*n == 0) {
      eof_ = true;
      stdout_.Finish();
      continue;
    }
    stdout_.Feed(std::string_view(buf_.data(), *n));
  }
}

base::Status client::Close() {
  if (!cmd_) return base::Ok();
  cmd_->CloseStdin();
  cmd_->Kill();
  // Wait comes after the kill, so it does not depend on the server choosing to exit, and it reaps
  // the process before cmd_ is dropped.
  auto st = cmd_->Wait();
  // The process was ended by the kill above; that is how a session ends, not a failure.
  if (!st && cmd_->killed() && st.error().message() == "signal: killed") st = base::Ok();
  cmd_.reset();
  return st;
}

}  // namespace zumira::mcpbridge
