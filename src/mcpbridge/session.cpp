/*
 * Decides from a server's settings whether to reach it by HTTP or as a sub-process, builds that
 * transport and runs the protocol over it. A ToolSession is handed out after its handshake
 * succeeds, so listing and calling can assume an initialized server. Requests get their id from
 * nextID_ and go to transport_, and the raw replies are decoded by the parsers in tools.h. A null
 * transport_ is the one mark of a closed session, shared by Close, the moves and the destructor.
 */
#include "mcpbridge/session.h"

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "config/mcp_servers.h"
#include "mcpbridge/errors.h"
#include "mcpbridge/log.h"
#include "mcpbridge/stdio.h"
#include "mcpbridge/streamable.h"
#include "mcpbridge/tools.h"
#include "mcpbridge/transport.h"

namespace zumira::mcpbridge {
namespace {

constexpr const char* kErrNoCommand = "stdio MCP 未配置 command";
constexpr const char* kErrNoURL = "远端 HTTP MCP（streamable、sse 等）需要配置 url";
constexpr const char* kErrClosed = "MCP 会话已关闭";

// Runs step(ctx) under the limit when there is one.
template <class Step>
auto within(const base::Context& ctx, const std::optional<std::chrono::milliseconds>& limit, Step&& step) {
  // Without a limit the caller's context goes through unchanged, so just its own deadline or
  // cancellation can stop the step.
  if (!limit) return step(ctx);
  auto [limited, cancel] = base::Context::WithTimeout(ctx, *limit);
  auto out = step(limited);
  // Cancelled after the step has returned: the limited context must stay live for as long as the
  // step uses it.
  cancel();
  return out;
}

// The remote transport, after the checks of its settings.
base::Result<std::unique_ptr<Transport>> remoteTransport(const config::MCPServerCfg& srv) {
  // Settings are checked here so that a bad configuration fails before a client exists. Building
  // the client sends nothing; the first traffic is the "initialize" request of the handshake.
  if (base::IsBlank(srv.URL)) return base::Fail(kErrNoURL);
  if (auto st = config::ValidateMCPStreamableAuth(srv); !st) return base::Fail(st.error());
  return std::unique_ptr<Transport>(streamClient::newStreamClient(srv));
}

base::Result<std::unique_ptr<Transport>> stdioTransport(const base::Context& ctx, const config::MCPServerCfg& srv) {
  if (base::IsBlank(srv.Command)) return base::Fail(kErrNoCommand);
  // The sub-process is already running when this returns, unlike the remote case. From here on the
  // owner of the transport is responsible for ending it.
  auto c = client::dial(ctx, srv);
  if (!c) return base::Fail(c.error());
  return std::unique_ptr<Transport>(std::move(*c));
}

}  // namespace

// An explicit transport name wins over the URL: " SSE " is trimmed and lowered to "sse" and gives
// true, while "stdio" gives false even with a URL set. An empty or unlisted name falls through to
// the last line, where a non-blank URL means remote.
bool useRemoteHTTP(const config::MCPServerCfg& srv) {
  std::string t = base::ToLowerASCII(base::Trim(srv.Transport));
  if (t == "sse" || t == "http" || t == "streamable" || t == "streamablehttp") return true;
  if (t == "stdio") return false;
  return !base::IsBlank(srv.URL);
}

ToolSession::ToolSession(config::MCPServerCfg srv, std::unique_ptr<Transport> transport, SessionOptions opts)
    : srv_(std::move(srv)), transport_(std::move(transport)), opts_(opts) {}

// Moving nulls other's transport_, so the destructor of the moved-from session closes nothing. The
// atomic counter cannot be moved and is read out instead; carrying its value over keeps ids from
// being reused on the same connection.
ToolSession::ToolSession(ToolSession&& other) noexcept
    : srv_(std::move(other.srv_)),
      transport_(std::move(other.transport_)),
      opts_(other.opts_),
      nextID_(other.nextID_.load()) {}

ToolSession& ToolSession::operator=(ToolSession&& other) noexcept {
  // The session held so far is closed before its transport is replaced. Without the self check,
  // assigning a session to itself would close it.
  if (this != &other) {
    (void)Close();
    srv_ = std::move(other.srv_);
    transport_ = std::move(other.transport_);
    opts_ = other.opts_;
    nextID_ = other.nextID_.load();
  }
  return *this;
}

ToolSession::~ToolSession() { (void)Close(); }

base::Result<ToolSession> OpenToolSession(const base::Context& ctx, const config::MCPServerCfg& srv) {
  if (useRemoteHTTP(srv)) {
    auto t = remoteTransport(srv);
    if (!t) return base::Fail(t.error());
    return OpenToolSession(
        ctx, srv, std::move(*t),
        SessionOptions{
            .protocol_version = kStreamableProtocolVersion, .initialized_params = true, .setup_limit = std::nullopt});
  }
  // The process is started under the caller's ctx, not under setup_limit: it is killed when its
  // context ends, so a context cancelled after the handshake would take the server with it.
  auto t = stdioTransport(ctx, srv);
  if (!t) return base::Fail(t.error());
  return OpenToolSession(
      ctx, srv, std::move(*t),
      SessionOptions{
          .protocol_version = kStdioProtocolVersion, .initialized_params = false, .setup_limit = stdioTimeout(srv)});
}

base::Result<ToolSession> OpenToolSession(const base::Context& ctx, const config::MCPServerCfg& srv,
                                          std::unique_ptr<Transport> transport, SessionOptions opts) {
  ToolSession sess(srv, std::move(transport), opts);
  // After the reset the destructor of sess finds no transport and skips Close. Dropping a client
  // still kills its process through ~client, while a streamClient goes away without sending
  // DELETE.
  if (auto st = sess.handshake(ctx); !st) {
    // Not opened: the transport is dropped without a polite end (a sub-process is still killed).
    sess.transport_.reset();
    return base::Fail(st.error());
  }
  return sess;
}

base::Status ToolSession::handshake(const base::Context& ctx) {
  // One limit spans both messages: with the default of 60 seconds, a server that takes 50 to
  // answer "initialize" leaves 10 for the notification. Remote sessions have no limit here, as
  // each POST carries its own timeout.
  return within(ctx, opts_.setup_limit, [&](const base::Context& c) -> base::Status {
    auto res = request(c, "initialize", initializeParams(opts_.protocol_version));
    if (!res) return base::Fail(res.error());
    // Sent after a successful "initialize" reply, as the protocol demands. The null Json stands
    // for leaving "params" out, the empty object for sending {}.
    return transport_->notify(c, "notifications/initialized",
                              opts_.initialized_params ? base::Json::object() : base::Json());
  });
}

base::Result<std::vector<Tool>> ToolSession::ListTools(const base::Context& ctx) {
  if (!transport_) return base::Fail(kErrClosed);
  // Each call starts a new limit; time used by the handshake or an earlier listing does not count.
  return within(ctx, opts_.setup_limit, [&](const base::Context& c) -> base::Result<std::vector<Tool>> {
    auto res = request(c, "tools/list", base::Json::object());
    if (!res) return base::Fail(res.error());
    return parseToolsListResult(*res);
  });
}

ToolResult ToolSession::CallTool(const base::Context& ctx, std::string_view name, std::string_view args) {
  // Arguments may contain configured secrets, so the log gets a masked copy while the server
  // receives args untouched.
  logMCPCallBefore(srv_.Name, name, maskServerSecrets(args, srv_));
  // A closed session yields an error result instead of an early return, so the outcome is logged
  // in that case too.
  ToolResult out = transport_ ? toolsCall(ctx, name, args) : ToolResult{"", base::Error(kErrClosed)};
  // A server may quote the token it was given; neither the log nor the caller sees it.
  if (out.Err) out.Err = maskServerSecrets(*out.Err, srv_);
  logMCPCallAfter(srv_.Name, name, maskServerSecrets(out.Text, srv_), out.Err);
  return out;
}

// setup_limit is not applied here: over stdio a long-running tool is bounded by the caller's
// context alone.
ToolResult ToolSession::toolsCall(const base::Context& ctx, std::string_view name, std::string_view args) {
  // Arguments are parsed before anything is sent, so malformed JSON uses up no id and leaves the
  // connection untouched.
  auto arguments = toolArguments(args);
  if (!arguments) return ToolResult{"", arguments.error()};
  auto res = request(ctx, "tools/call", toolsCallParams(name, *arguments));
  if (!res) return ToolResult{"", res.error()};
  return parseToolCallResult(*res);
}

base::Result<RawValue> ToolSession::request(const base::Context& ctx, std::string_view method,
                                            const base::Json& params) {
  // Incremented before use: the handshake takes id 1 and the first listing or call after it takes
  // 2. Notifications bypass this method and use no id.
  return transport_->request(ctx, ++nextID_, method, params);
}

// Can be repeated: the transport is dropped even when closing it failed, so a second call, or the
// destructor, returns Ok at the first line.
base::Status ToolSession::Close() {
  if (!transport_) return base::Ok();
  auto st = transport_->Close();
  transport_.reset();
  return st;
}

base::Result<std::vector<Tool>> ListTools(const base::Context& ctx, const config::MCPServerCfg& srv) {
  auto sess = OpenToolSession(ctx, srv);
  if (!sess) return base::Fail(sess.error());
  // The outcome is held in a local so that the session can be closed first; a failure to close
  // does not replace the tools or the error already obtained.
  auto tools = sess->ListTools(ctx);
  (void)sess->Close();
  return tools;
}

}  // namespace zumira::mcpbridge
