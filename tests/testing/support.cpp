/*
 * Starts a program with its standard streams on pipes, collects what it prints and how it ends,
 * and supplies the scratch directories, file helpers and environment around such a run. Run
 * filters this process's environment through Leaks and starts the child in a process group of its
 * own. One poll loop then feeds the input and drains both outputs until both close or the deadline
 * passes, and the child is reaped after it. ProcessHome instead changes the environment of the
 * test process itself, which later calls to Run inherit from.
 */
#include "testing/support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "env/vars.h"

extern char** environ;

namespace zumira::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zumira-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // The error_code overloads report failures here instead of throwing, which a destructor must not
  // do.
  std::error_code ec;
  // Restore write permission first so read-only fixtures can be removed too.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ec);
}

ProcessHome::ProcessHome(const std::string& order_url) {
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("ZUMIRA_ORDER_MCP_URL", order_url.c_str(), 1);
  ::unsetenv("ZUMIRA_MCP_ORDER_TOKEN");
  // Comes last, so that the variables above are in place when it runs.
  env::Init();
}

namespace {

// Matches the start of a whole NAME=value entry. A prefix ending in '=' names one variable, while
// one ending in '_' takes a family: "XDG_" drops XDG_CONFIG_HOME and XDG_CACHE_HOME alike.
bool Leaks(const std::string& entry) {
  static const char* prefixes[] = {"ZUMIRA_",   "HTTP_PROXY=",   "HTTPS_PROXY=",  "http_proxy=", "https_proxy=",
                                   "NO_PROXY=", "no_proxy=",     "ALL_PROXY=",    "all_proxy=",  "XDG_",
                                   "OPENAI_",   "TERM_PROGRAM=", "LOCALAPPDATA=", "BROWSER=",    "HOME="};
  for (const char* p : prefixes) {
    if (entry.rfind(p, 0) == 0) return true;
  }
  return false;
}

}  // namespace

RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (Leaks(entry)) continue;
    std::string name = entry.substr(0, entry.find('='));
    // The inherited value is left out so that the one from opts.env, added below, is the only
    // entry of that name. Those entries do not pass through Leaks, so a test can still set a
    // ZUMIRA_ variable.
    if (opts.env.count(name)) continue;
    envs.push_back(entry);
  }
  envs.push_back("HOME=" + opts.home);
  for (const auto& [k, v] : opts.env) envs.push_back(k + "=" + v);

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers lead into the strings of envs, which must not grow or change from here until
  // the spawn.
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  // Close-on-exec leaves the child only the copies made by dup2 below. If it inherited the write
  // end of its own input, it would never see end of file there.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::string cwd = opts.cwd.empty() ? opts.home : opts.cwd;
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Interrupts act as in a terminal even when this test runs with them ignored.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  // Group 0 makes the child the leader of a new group numbered by its pid, so kill(-pid) on
  // timeout also reaches processes it started that stayed in the group.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  RunResult result;
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    // posix_spawn returns the error number rather than setting errno; exit_code keeps its -1.
    result.err = std::string("spawn: ") + std::strerror(rc);
    return result;
  }
  // A child that exits without reading its input makes write fail with EPIPE instead of killing
  // the test. The setting holds for the whole process and stays after the return.
  signal(SIGPIPE, SIG_IGN);
  if (opts.on_start) opts.on_start(pid);
  size_t written = 0;
  int in_fd = in[1];
  if (opts.stdin_text.empty()) {
    ::close(in_fd);
    in_fd = -1;
  } else {
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() + opts.timeout;
  int open_fds = 2;
  bool out_open = true, err_open = true;
  char buf[65536];
  // An output reaches end of file when its last write end closes, so a descendant that holds one
  // open keeps the loop going until the deadline.
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    int pr = ::poll(fds, n, static_cast<int>(std::min<long>(left.count(), 1000)));
    if (pr < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = ::write(in_fd, opts.stdin_text.data() + written, opts.stdin_text.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // A short write only advances the offset; closing after the last byte is what gives the
        // child its end of file.
        if (w < 0 || written == opts.stdin_text.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == out[0] ? result.out : result.err).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) {
        if (fds[i].fd == out[0])
          out_open = false;
        else
          err_open = false;
        --open_fds;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // After a timeout the SIGKILL was sent from here, so neither exit_code nor signal is filled in.
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (!result.timed_out && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

RunResult RunZumira(const std::vector<std::string>& args, const RunOptions& opts) {
  return Run(ZUMIRA_BINARY, args, opts);
}

std::string ReadFileOrEmpty(const std::string& path) {
  // A file that cannot be opened yields "", the same as an empty one.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileOrDie(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << data;
}

int FileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  // The mask drops the file type and keeps the setuid, setgid and sticky bits beside the nine
  // permission bits.
  return static_cast<int>(st.st_mode & 07777);
}

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (auto l : lines) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

}  // namespace zumira::testing
