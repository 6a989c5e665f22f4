#include "mcpbridge/session.h"

#include "base/strings.h"
#include "config/mcp_servers.h"
#include "mcpbridge/errors.h"
#include "mcpbridge/log.h"
#include "mcpbridge/stdio.h"
#include "mcpbridge/streamable.h"

namespace zumira::mcpbridge {
namespace {

constexpr const char* kErrNoCommand = "stdio MCP 未配置 command";
constexpr const char* kErrNoURL = "远端 HTTP MCP（streamable、sse 等）需要配置 url";
constexpr const char* kErrClosed = "MCP 会话已关闭";

base::Result<std::vector<Tool>> listToolsHTTP(const base::Context& ctx, const config::MCPServerCfg& srv) {
  auto sess = OpenToolSession(ctx, srv);
  if (!sess) return base::Fail(sess.error());
  auto tools = sess->ListTools(ctx);
  (void)sess->Close();
  return tools;
}

// The handshake and the tools list of a stdio server, each within the server's time limit, so a
// server that never answers cannot hold the caller.
base::Status initializeWithin(client& c, const base::Context& ctx, const config::MCPServerCfg& srv) {
  auto [limited, cancel] = base::Context::WithTimeout(ctx, stdioTimeout(srv));
  auto st = c.initialize(limited);
  cancel();
  return st;
}

base::Result<std::vector<Tool>> listToolsWithin(client& c, const base::Context& ctx, const config::MCPServerCfg& srv) {
  auto [limited, cancel] = base::Context::WithTimeout(ctx, stdioTimeout(srv));
  auto tools = c.listTools(limited);
  cancel();
  return tools;
}

base::Result<std::vector<Tool>> listToolsStdio(const base::Context& ctx, const config::MCPServerCfg& srv) {
  if (base::IsBlank(srv.Command)) return base::Fail(kErrNoCommand);
  auto c = client::dial(ctx, srv);
  if (!c) return base::Fail(c.error());
  auto st = initializeWithin(**c, ctx, srv);
  auto tools = st ? listToolsWithin(**c, ctx, srv) : base::Fail(st.error());
  (void)(*c)->Close();
  return tools;
}

}  // namespace

bool useRemoteHTTP(const config::MCPServerCfg& srv) {
  std::string t = base::ToLowerASCII(base::Trim(srv.Transport));
  if (t == "sse" || t == "http" || t == "streamable" || t == "streamablehttp") return true;
  if (t == "stdio") return false;
  return !base::IsBlank(srv.URL);
}

ToolSession::ToolSession(config::MCPServerCfg srv) : srv_(std::move(srv)) {}
ToolSession::ToolSession(ToolSession&&) noexcept = default;

ToolSession& ToolSession::operator=(ToolSession&& other) noexcept {
  if (this != &other) {
    (void)Close();
    srv_ = std::move(other.srv_);
    stream_ = std::move(other.stream_);
    stdio_ = std::move(other.stdio_);
  }
  return *this;
}

ToolSession::~ToolSession() { (void)Close(); }

base::Result<ToolSession> OpenToolSession(const base::Context& ctx, const config::MCPServerCfg& srv) {
  ToolSession sess(srv);
  if (useRemoteHTTP(srv)) {
    if (base::IsBlank(srv.URL)) return base::Fail(kErrNoURL);
    if (auto st = config::ValidateMCPStreamableAuth(srv); !st) return base::Fail(st.error());
    auto sc = streamClient::newStreamClient(srv);
    if (auto st = sc->handshake(ctx); !st) return base::Fail(st.error());
    sess.stream_ = std::move(sc);
    return sess;
  }
  if (base::IsBlank(srv.Command)) return base::Fail(kErrNoCommand);
  auto c = client::dial(ctx, srv);
  if (!c) return base::Fail(c.error());
  if (auto st = initializeWithin(**c, ctx, srv); !st) {
    (void)(*c)->Close();
    return base::Fail(st.error());
  }
  sess.stdio_ = std::move(*c);
  return sess;
}

base::Result<std::vector<Tool>> ToolSession::ListTools(const base::Context& ctx) {
  if (stream_) return stream_->toolsList(ctx);
  if (stdio_) return listToolsWithin(*stdio_, ctx, srv_);
  return base::Fail(kErrClosed);
}

ToolResult ToolSession::CallTool(const base::Context& ctx, std::string_view name, std::string_view args) {
  logMCPCallBefore(srv_.Name, name, maskServerSecrets(args, srv_));
  ToolResult out;
  if (stream_) {
    out = stream_->toolsCall(ctx, name, args);
  } else if (stdio_) {
    out = stdio_->toolsCall(ctx, name, args);
  } else {
    out = ToolResult{"", base::Error(kErrClosed)};
  }
  // A server may quote the token it was given; neither the log nor the caller sees it.
  if (out.Err) out.Err = maskServerSecrets(*out.Err, srv_);
  logMCPCallAfter(srv_.Name, name, maskServerSecrets(out.Text, srv_), out.Err);
  return out;
}

base::Status ToolSession::Close() {
  if (stream_) {
    auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), kDeleteTimeout);
    stream_->deleteSession(ctx);
    cancel();
    stream_.reset();
    return base::Ok();
  }
  if (stdio_) {
    auto st = stdio_->Close();
    stdio_.reset();
    return st;
  }
  return base::Ok();
}

base::Result<std::vector<Tool>> ListTools(const base::Context& ctx, const config::MCPServerCfg& srv) {
  if (useRemoteHTTP(srv)) return listToolsHTTP(ctx, srv);
  return listToolsStdio(ctx, srv);
}

}  // namespace zumira::mcpbridge
