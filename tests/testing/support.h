// Test support: temporary directories and running the built zumira binary as a user would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zumira::testing {

// A fresh directory under $TMPDIR, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Sub(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// A fresh HOME for the whole test process, with the order service's endpoint at `order_url` and no
// order token; set, and env::Init() run, on construction. Test binaries whose code reads the build
// profile make one before anything else runs.
struct ProcessHome {
  explicit ProcessHome(const std::string& order_url);
  TempDir dir;
};

struct RunOptions {
  std::string home;                          // HOME of the child; required
  std::string cwd;                           // working directory; default: home
  std::map<std::string, std::string> env;    // added to (or replacing in) the child's environment
  std::string stdin_text;                    // fed to standard input, then closed
  std::chrono::milliseconds timeout{60000};  // the child is killed after this
  std::function<void(pid_t)> on_start;       // called with the child's pid once it runs
};

struct RunResult {
  int exit_code = -1;  // -1 when killed by a signal or the timeout
  int signal = 0;      // the signal that ended the child, when one did
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs `program` with args (argv[0] is added). The child's environment is this process's, minus
// variables that would leak the developer's setup (ZUMIRA_*, proxies, XDG_*, API keys), plus
// HOME and opts.env.
RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts);
RunResult RunZumira(const std::vector<std::string>& args, const RunOptions& opts);

std::string ReadFileOrEmpty(const std::string& path);
void WriteFileOrDie(const std::string& path, const std::string& data);
// Octal permission bits of a path, -1 when it does not exist.
int FileMode(const std::string& path);

// The lines joined by line feeds, with none after the last: a drawing as the renderers return it.
std::string Lines(std::initializer_list<std::string_view> lines);

}  // namespace zumira::testing
