// order-sandbox: a stand-in for the chain's order service, for demos and end-to-end tests.
// Serves the order tools over MCP (streamable HTTP) on 127.0.0.1 from a JSON data file; orders
// live in memory. Prints "listening http://127.0.0.1:<port><path>" once ready and stops on
// SIGINT/SIGTERM, on end of standard input (--exit-on-stdin-eof) or after --max-seconds.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "catalog.h"
#include "env/vars.h"
#include "mcp_http.h"
#include "orders.h"
#include "platform/executable.h"
#include "platform/regular_file.h"

namespace {

using namespace zumira;

// Goes to standard output for --help and to standard error after a usage error. The defaults named
// in it must be kept in step with Options.
constexpr const char* kUsage =
    "用法: order-sandbox --token <令牌> [选项]\n"
    "\n"
    "岚栖咖啡点单服务的本地替身（MCP streamable HTTP），只监听 127.0.0.1。\n"
    "\n"
    "选项:\n"
    "  --token T             请求须携带的 Bearer 令牌（与 --token-file 二选一）\n"
    "  --token-file FILE     从仅本人可读写的文件（如 0600）读取令牌，令牌不出现在命令行上\n"
    "  --port N              端口，0 表示由系统分配（默认 0）\n"
    "  --data FILE           数据文件（默认：程序旁的 data/sandbox.json，\n"
    "                        或 ../tools/order-sandbox/data/sandbox.json）\n"
    "  --reply json|sse      回复形式：单个 JSON 或事件流（默认 json）\n"
    "  --no-session          无状态：不发放也不要求 Mcp-Session-Id\n"
    "  --path P              端点路径（默认 /order/user/mcp）\n"
    "  --exit-on-stdin-eof   标准输入关闭时退出\n"
    "  --max-seconds N       运行 N 秒后退出\n"
    "  --quiet               不在标准错误上逐条记录请求\n"
    "  -h, --help            显示本帮助\n";

// Two defaults have a meaning of their own: an empty `data` makes main look for the file itself,
// and `max_seconds` 0 means no time limit, a value the command line does not accept.
struct Options {
  std::string token;
  int port = 0;
  std::string data;
  bool event_stream = false;
  bool stateless = false;
  std::string path = "/order/user/mcp";
  bool exit_on_stdin_eof = false;
  double max_seconds = 0;
  bool quiet = false;
};

constexpr size_t kMaxTokenFileBytes = 4096;

// Exit status 2 marks a wrong command line; main uses 1 for failures after parsing.
int UsageError(const std::string& msg) {
  std::fprintf(stderr, "order-sandbox: %s\n\n%s", msg.c_str(), kUsage);
  return 2;
}

// All accepted characters can stand in a URL path unescaped, so the path can be printed as part of
// the address. Spaces, "?", "#" and "%" are refused.
bool ValidPath(const std::string& p) {
  if (p.empty() || p[0] != '/') return false;
  for (char c : p) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
              c == '_' || c == '.' || c == '~';
    if (!ok) return false;
  }
  return true;
}

// The token in a file only its owner may read: its first line, trimmed. A file others can read or
// write, or that belongs to someone else, is refused.
base::Result<std::string> ReadTokenFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::Fail("--token-file 无法读取：" + path + ": " + std::strerror(errno));
  // The mask 077 covers every group and other permission bit: 0600 passes, 0640 leaves 040 and is
  // refused. The owner is compared with the effective user, the one whose rights apply when
  // reading.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return base::Fail("--token-file 须是本人所有、他人不可读写的普通文件（如 0600）：" + path);
  }
  auto text = platform::ReadRegularFile(path, kMaxTokenFileBytes);
  if (!text) return base::Fail("--token-file 无法读取：" + text.error().message());
  // Without a line break find returns npos and substr keeps the whole text. An empty first line
  // gives an empty token, which ParseOptions refuses at its end.
  return base::Trim(std::string_view(*text).substr(0, text->find('\n')));
}

// Returns 0 when parsed, -1 for --help, otherwise the exit status of a usage error.
int ParseOptions(int argc, char** argv, Options& o) {
  bool have_token = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    // Splits "--port=8080" at the first "=" only, so "--token=a=b" keeps the value "a=b".
    // Arguments without the leading "--" are left whole.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    // Uses the value after "=" if there was one, otherwise consumes the next argument by moving
    // the loop's own index. "--token=" therefore counts as having a value, an empty one.
    auto take = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    // Switches take no value, so "--quiet=1" matches none of the branches below and ends as an
    // unknown argument.
    auto flag = [&] { return !has_value; };

    if (arg == "-h" || arg == "--help") return -1;
    if (arg == "--token" || arg == "--token-file") {
      if (!take()) return UsageError(arg + " 需要一个值");
      // Also refuses the same option given twice, since either form sets have_token.
      if (have_token) return UsageError("--token 与 --token-file 只能给一个");
      if (arg == "--token") {
        o.token = base::Trim(value);
      } else if (auto t = ReadTokenFile(value)) {
        o.token = *t;
      } else {
        return UsageError(t.error().message());
      }
      have_token = true;
    } else if (arg == "--port") {
      if (!take()) return UsageError("--port 需要一个值");
      char* end = nullptr;
      long p = std::strtol(value.c_str(), &end, 10);
      // strtol must have consumed the whole text, so "80x" fails. Empty text needs its own test,
      // because there the end pointer also sits on the terminator and the value would pass as 0.
      // Overflow returns LONG_MIN or LONG_MAX, which the range check catches.
      if (value.empty() || *end != '\0' || p < 0 || p > 65535) return UsageError("--port 无效：" + value);
      o.port = static_cast<int>(p);
    } else if (arg == "--data") {
      if (!take() || base::IsBlank(value)) return UsageError("--data 需要一个文件路径");
      o.data = value;
    } else if (arg == "--reply") {
      if (!take()) return UsageError("--reply 需要一个值");
      if (value == "json") {
        o.event_stream = false;
      } else if (value == "sse") {
        o.event_stream = true;
      } else {
        return UsageError("--reply 只能是 json 或 sse：" + value);
      }
    } else if (arg == "--path") {
      if (!take() || !ValidPath(value)) return UsageError("--path 须以 / 开头，只含字母、数字和 /-_.~");
      o.path = value;
    } else if (arg == "--max-seconds") {
      if (!take()) return UsageError("--max-seconds 需要一个值");
      char* end = nullptr;
      double s = std::strtod(value.c_str(), &end);
      // strtod also accepts "nan", for which every comparison is false, so the range checks alone
      // would let it through. The upper limit keeps the later conversion to clock ticks far from
      // overflow.
      if (value.empty() || *end != '\0' || !std::isfinite(s) || s <= 0 || s > 1e7) {
        return UsageError("--max-seconds 无效：" + value);
      }
      o.max_seconds = s;
    } else if (arg == "--no-session" && flag()) {
      o.stateless = true;
    } else if (arg == "--exit-on-stdin-eof" && flag()) {
      o.exit_on_stdin_eof = true;
    } else if (arg == "--quiet" && flag()) {
      o.quiet = true;
    } else {
      return UsageError("未知参数：" + arg);
    }
  }
  // Checked after the loop because the token may stand anywhere among the arguments.
  if (!have_token || o.token.empty()) {
    return UsageError("缺少 --token 或 --token-file（请求须携带的 Bearer 令牌，不能为空）");
  }
  return 0;
}

// The data file next to the executable, or in the source tree above a build directory.
std::string DefaultDataFile() {
  auto exe = platform::ExecutablePath();
  if (!exe) return "";
  std::filesystem::path dir = std::filesystem::path(*exe).parent_path();
  for (const auto& candidate :
       {dir / "data" / "sandbox.json", dir / ".." / "tools" / "order-sandbox" / "data" / "sandbox.json"}) {
    // The error_code overload makes an unreadable place count as "not there" instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.lexically_normal().string();
  }
  return "";
}

// Waits for a reason to stop; returns a short description of it.
std::string WaitForStop(int signal_fd, const Options& o, const std::atomic<bool>& server_done) {
  using Clock = std::chrono::steady_clock;
  // Without a limit the deadline is the clock's largest value, so the loop below needs no special
  // case.
  auto deadline =
      o.max_seconds > 0
          ? Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.max_seconds))
          : Clock::time_point::max();
  bool watch_stdin = o.exit_on_stdin_eof;
  while (true) {
    if (server_done) return "server stopped";
    auto now = Clock::now();
    if (now >= deadline) return "time limit";
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // The cast to milliseconds rounds down, so one is added; otherwise the last fraction of a
    // millisecond would be spent in polls with zero timeout. The cap of 100 ms bounds how long a
    // finished server goes unnoticed. The minimum is taken as long long because the time left
    // without a limit does not fit an int.
    int timeout = static_cast<int>(std::min<long long>(left + 1, 100));
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // A count of 1 leaves standard input out of the poll altogether.
    int n = ::poll(fds, watch_stdin ? 2 : 1, timeout);
    if (n < 0 && errno != EINTR) return "poll failed";
    // Covers both a timeout and an interrupted call; either way the conditions at the top are
    // tested again.
    if (n <= 0) continue;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      // Only SIGINT and SIGTERM are in the descriptor's mask, so whatever is not the first is the
      // second.
      if (::read(signal_fd, &info, sizeof info) > 0) return info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM";
    }
    // Tests for any event, not just POLLIN, because a closed pipe may report only POLLHUP. The
    // read then returns 0, which is the end of input. Actual data is read and thrown away, or poll
    // would keep returning at once.
    if (watch_stdin && fds[1].revents) {
      char buf[4096];
      ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return "end of input";
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  // A negative result means help was asked for, which is a success and not an error.
  if (int rc = ParseOptions(argc, argv, opts); rc != 0) {
    if (rc < 0) std::fputs(kUsage, stdout);
    return rc < 0 ? 0 : rc;
  }

  std::string data = opts.data.empty() ? DefaultDataFile() : opts.data;
  if (data.empty()) {
    std::fprintf(stderr,
                 "order-sandbox: 找不到数据文件 sandbox.json，请用 --data 指定（仓库中的 "
                 "tools/order-sandbox/data/sandbox.json）\n");
    return 1;
  }
  // Loaded before a port is bound or a thread started, so bad data ends the program with nothing
  // to undo.
  auto catalog = sandbox::LoadCatalog(data);
  if (!catalog) {
    std::fprintf(stderr, "order-sandbox: 数据文件有误：%s\n", catalog.error().message().c_str());
    return 1;
  }

  // Signals are taken from a descriptor; block them before any thread starts so none inherits them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // The descriptor delivers only signals that are blocked. Unblocked, they would take their
  // default action and end the process without the orderly stop below.
  int signal_fd = ::signalfd(-1, &stop_signals, SFD_CLOEXEC);
  if (signal_fd < 0) {
    std::perror("order-sandbox: signalfd");
    return 1;
  }

  std::string pay_base = std::string("https://pay.") + env::OrderDomainWord() + ".example/order/pay";
  // Declared before the server that is given it, so it is destroyed after the server.
  sandbox::OrderDesk desk(std::move(*catalog), pay_base);
  sandbox::HttpOptions http;
  http.token = opts.token;
  http.event_stream = opts.event_stream;
  http.stateless = opts.stateless;
  http.path = opts.path;
  http.log = !opts.quiet;
  sandbox::McpHttpServer server(http, desk);
  // Binding is separate from listening so that the port is known before the thread starts. With
  // port 0 the returned number is the one the system chose, and that one is announced.
  int port = server.Bind(opts.port);
  if (port <= 0) {
    std::fprintf(stderr, "order-sandbox: 无法监听 127.0.0.1:%d\n", opts.port);
    return 1;
  }

  std::atomic<bool> server_done{false};
  // A plain bool is enough: the thread writes it and main reads it only after join.
  bool served = true;
  std::thread loop([&] {
    served = server.Listen();
    server_done = true;
  });
  // Announce only once connections are accepted, which is also when a stop can take effect.
  for (int i = 0; i < 500 && !server.Running() && !server_done; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string why;
  bool started = server.Running();
  if (started) {
    std::printf("listening http://127.0.0.1:%d%s\n", port, opts.path.c_str());
    // Output to a pipe is buffered in full, so without the flush a program waiting for this line
    // would not see it.
    std::fflush(stdout);
    std::fprintf(stderr, "order-sandbox: 数据 %s，回复 %s%s\n", data.c_str(), opts.event_stream ? "sse" : "json",
                 opts.stateless ? "，无会话" : "");
    why = WaitForStop(signal_fd, opts, server_done);
  } else {
    why = "server did not start";
  }
  // A stop that comes before the accept loop runs is lost, so repeat it until the loop has ended.
  while (!server_done) {
    server.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The thread uses locals of main by reference and must end before they do; destroying a
  // std::thread that was not joined would also terminate the process.
  loop.join();
  ::close(signal_fd);
  std::fprintf(stderr, "order-sandbox: 已停止（%s）\n", why.c_str());
  // Success needs both: the server came up, and Listen reported no failure.
  return started && served ? 0 : 1;
}
