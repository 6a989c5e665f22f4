// Start-up cost of the binary: CPU time (user + system of the child), wall time and peak memory
// of `zumira -h` (answered without the command tree; with "--" after it the tree answers),
// `version`, `models list` and of a one-shot run against a chat server that
// answers at once, each beside /bin/true measured in the same rounds (pairs, so that load from
// elsewhere hits both alike), and the number of shared objects `-h` loads. A one-shot run first
// checks the login with the order service, here the local order sandbox.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fakes/chat_fake.h"
#include "fakes/sandbox_process.h"
#include "testing/support.h"

extern char** environ;

namespace {

struct Sample {
  double wall_ms;
  double cpu_ms;
};

// Peak resident memory in KiB as /usr/bin/time reports it. (The rusage of a child spawned from
// this process would also count this process's own pages, which survive the exec.)
long PeakRSS(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  zumira::testing::RunOptions opts;
  for (const auto& e : env) {
    auto eq = e.find('=');
    if (e.substr(0, eq) == "HOME")
      opts.home = e.substr(eq + 1);
    else
      opts.env[e.substr(0, eq)] = e.substr(eq + 1);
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
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s exited with %d\n", args[0], WEXITSTATUS(status));
    std::exit(1);
  }
  double cpu = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  return {std::chrono::duration<double, std::milli>(end - start).count(), cpu};
}

struct Case {
  const char* label;
  std::vector<std::string> argv;
  std::function<void()> before;
  std::vector<Sample> samples;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs every case once per round, so each case and /bin/true (the first) share the machine's
// state; prints medians, and each case's CPU time over /bin/true's as the median of the per-round
// ratios.
void Report(std::vector<Case>& cases, const std::vector<std::string>& env, int runs) {
  for (int i = 0; i < runs; ++i) {
    for (auto& c : cases) {
      if (c.before) c.before();
      c.samples.push_back(RunOnce(c.argv, env));
    }
  }
  std::printf("%-28s %10s %10s %9s %10s\n", "", "CPU ms", "wall ms", "CPU ×true", "peak RSS");
  for (auto& c : cases) {
    std::vector<double> cpu, wall, ratio;
    for (int i = 0; i < runs; ++i) {
      cpu.push_back(c.samples[i].cpu_ms);
      wall.push_back(c.samples[i].wall_ms);
      ratio.push_back(c.samples[i].cpu_ms / std::max(cases[0].samples[i].cpu_ms, 0.001));
    }
    if (c.before) c.before();
    long rss = PeakRSS(c.argv, env);
    std::printf("%-28s %10.2f %10.2f %9.2f %8.1f MiB\n", c.label, Median(cpu), Median(wall), Median(ratio),
                rss / 1024.0);
  }
}

// The shared objects the dynamic loader maps for argv (its LD_DEBUG=files trace).
int SharedObjects(const std::vector<std::string>& argv, std::vector<std::string> env) {
  env.push_back("LD_DEBUG=files");
  zumira::testing::RunOptions opts;
  for (const auto& e : env) {
    auto eq = e.find('=');
    if (e.substr(0, eq) == "HOME")
      opts.home = e.substr(eq + 1);
    else
      opts.env[e.substr(0, eq)] = e.substr(eq + 1);
  }
  auto r = zumira::testing::Run(argv[0], {argv.begin() + 1, argv.end()}, opts);
  int n = 0;
  for (size_t at = 0; (at = r.err.find("generating link map", at)) != std::string::npos; ++at) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 30;
  // Another build of the program to compare, e.g. one from before a change.
  const std::string program = argc > 2 ? argv[2] : ZUMIRA_BINARY;
  zumira::testing::TempDir home;
  zumira::fakes::ChatFake fake;
  zumira::testing::WriteFileOrDie(home.Sub(".zumira/config.json"),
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
  std::printf("start-up, %d rounds\n", runs);
  auto answer = [&] { fake.Push(zumira::fakes::Reply::SSE({zumira::fakes::ContentEvent("好")})); };
  std::vector<Case> cases{
      {"/bin/true", {"/bin/true"}, {}, {}},
      {"zumira -h", {program, "-h"}, {}, {}},
      {"zumira -h -- (command tree)", {program, "-h", "--"}, {}, {}},
      {"zumira version", {program, "version"}, {}, {}},
      {"zumira models list", {program, "models", "list"}, {}, {}},
      {"zumira -p (instant answers)", {program, "-p", "你好"}, answer, {}},
  };
  Report(cases, env, runs);
  std::printf("shared objects mapped by zumira -h: %d (by -p: %d)\n", SharedObjects({program, "-h"}, env),
              (answer(), SharedObjects({program, "-p", "你好"}, env)));
  return 0;
}
