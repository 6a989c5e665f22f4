// Start-up cost of the binary: wall time and peak memory of `zumira -h` and of a one-shot run
// against a chat server that answers at once, each beside /bin/true measured the same way. A
// one-shot run first checks the login with the order service, here the local order sandbox.
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fakes/chat_fake.h"
#include "fakes/sandbox_process.h"
#include "testing/support.h"

extern char** environ;

namespace {

struct Sample {
  double ms;
};

// Peak resident memory in KiB as /usr/bin/time reports it. (The rusage of a child spawned from
// this process would also count this process's own pages, which survive the exec.)
long PeakRSS(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  zumira::testing::RunOptions opts;
  for (const auto& e : env) {
    auto eq = e.find('=');
    if (e.substr(0, eq) == "HOME") opts.home = e.substr(eq + 1);
    else opts.env[e.substr(0, eq)] = e.substr(eq + 1);
  }
  std::vector<std::string> args{"-f", "%M"};
  args.insert(args.end(), argv.begin(), argv.end());
  auto r = zumira::testing::Run("/usr/bin/time", args, opts);
  auto last = r.err.find_last_not_of("\n");
  auto line_start = r.err.rfind('\n', last);
  return std::atol(r.err.substr(line_start == std::string::npos ? 0 : line_start + 1).c_str());
}

Sample RunOnce(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) {
    std::perror("spawn");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s exited with %d\n", args[0], WEXITSTATUS(status));
    std::exit(1);
  }
  return {std::chrono::duration<double, std::milli>(end - start).count()};
}

void Report(const char* label, const std::vector<std::string>& argv, const std::vector<std::string>& env, int runs,
            const std::function<void()>& before = {}) {
  std::vector<Sample> samples;
  for (int i = 0; i < runs; ++i) {
    if (before) before();
    samples.push_back(RunOnce(argv, env));
  }
  std::sort(samples.begin(), samples.end(), [](auto& a, auto& b) { return a.ms < b.ms; });
  if (before) before();
  long rss = PeakRSS(argv, env);
  std::printf("%-28s median %7.2f ms   min %7.2f ms   peak RSS %6.1f MiB\n", label, samples[runs / 2].ms,
              samples[0].ms, rss / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 30;
  zumira::testing::TempDir home;
  zumira::fakes::ChatFake fake;
  zumira::testing::WriteFileOrDie(
      home.Sub(".zumira/config.json"),
      R"({"models":{"active":"f","profiles":{"f":{"base_url":")" + fake.BaseURL() +
          R"(","api_key":"k","model":"m"}}}})");
  auto sandbox = zumira::fakes::SandboxProcess::Start();
  if (!sandbox) {
    std::fprintf(stderr, "%s\n", sandbox.error().message().c_str());
    return 1;
  }
  std::vector<std::string> env{"HOME=" + home.path(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                               "ZUMIRA_ORDER_MCP_URL=" + (*sandbox)->url(),
                               "ZUMIRA_MCP_ORDER_TOKEN=" + (*sandbox)->token()};
  std::printf("start-up, %d runs each\n", runs);
  Report("/bin/true", {"/bin/true"}, env, runs);
  Report("zumira -h", {ZUMIRA_BINARY, "-h"}, env, runs);
  Report("zumira -p (instant answers)", {ZUMIRA_BINARY, "-p", "你好"}, env, runs,
         [&] { fake.Push(zumira::fakes::Reply::SSE({zumira::fakes::ContentEvent("好")})); });
  return 0;
}
