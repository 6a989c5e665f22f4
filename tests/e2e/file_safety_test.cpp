// Saving config.json, .env and the shell profile as the binary does it: secrets private, files the
// user made read-only or that belong to someone else respected, no update lost between parallel
// runs, no file changed by a command that fails.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e.h"

namespace zumira::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr uid_t kNobody = 65534;

// Profiles a (inline key, active) and b (key from B_KEY).
const char* kTwoProfiles = R"({"models":{"active":"a","profiles":{
  "a":{"base_url":"https://a.example/v1","api_key":"sk-a-secret","model":"ma"},
  "b":{"base_url":"https://b.example/v1","api_key_env":"B_KEY","model":"mb"}}}})";

// The names in dir that are neither the files a test made nor lock files.
std::vector<std::string> Strays(const std::string& dir, const std::vector<std::string>& known) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename();
    if (name.ends_with(".lock") || std::find(known.begin(), known.end(), name) != known.end()) continue;
    out.push_back(name);
  }
  return out;
}

struct Owner {
  uid_t uid = 0;
  gid_t gid = 0;
  bool operator==(const Owner&) const = default;
};
Owner OwnerOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  return {st.st_uid, st.st_gid};
}

// A pid that belonged to a process which has ended.
pid_t EndedPid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

class FileSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    home.WriteConfig(kTwoProfiles);
    testing::WriteFileOrDie(EnvPath(), "B_KEY=sk-b-secret\n");
    ::chmod(home.ConfigPath().c_str(), 0600);
    ::chmod(EnvPath().c_str(), 0600);
  }
  std::string Dir() const { return home.dir.Sub(".zumira"); }
  std::string EnvPath() const { return home.dir.Sub(".zumira/.env"); }
  std::string Config() const { return testing::ReadFileOrEmpty(home.ConfigPath()); }
  std::string DotEnv() const { return testing::ReadFileOrEmpty(EnvPath()); }

  // Runs the binary as the user nobody (uid and gid 65534, no other groups) on this HOME.
  testing::RunResult RunAsNobody(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"--reuid=65534", "--regid=65534", "--clear-groups", ZUMIRA_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    testing::RunOptions opts;
    opts.home = home.dir.path();
    return testing::Run("/usr/bin/setpriv", all, opts);
  }
  // Gives HOME and everything in it to nobody; false (the test skips) when that is not possible.
  bool HandHomeToNobody() const {
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) return false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.dir.path())) {
      if (::lchown(e.path().c_str(), kNobody, kNobody) != 0) return false;
    }
    return ::chown(home.dir.path().c_str(), kNobody, kNobody) == 0 && ::chmod(home.dir.path().c_str(), 0755) == 0;
  }

  Home home;
};

TEST_F(FileSafety, SecretFilesBecomePrivateAndLeftoverTemporariesGo) {
  ::chmod(home.ConfigPath().c_str(), 0644);
  ::chmod(EnvPath().c_str(), 0644);
  // What two killed writers left: today's name and the name of earlier versions.
  pid_t gone = EndedPid();
  std::string left_new = home.ConfigPath() + ".zumira-tmp-" + std::to_string(gone) + "-1";
  std::string left_old = EnvPath() + ".tmp-" + std::to_string(gone);
  testing::WriteFileOrDie(left_new, "{");
  testing::WriteFileOrDie(left_old, "B_KEY=");

  auto r = home.Run({"models", "auth", "paste-key", "b", "--key", "sk-pasted"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testing::FileMode(EnvPath()), 0600);
  EXPECT_FALSE(std::filesystem::exists(left_old));
  r = home.Run({"models", "set", "b"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testing::FileMode(home.ConfigPath()), 0600);
  EXPECT_FALSE(std::filesystem::exists(left_new));
  EXPECT_THAT(Strays(Dir(), {"config.json", ".env"}), ::testing::IsEmpty());
}

// A lock file that someone else put there as a link or a FIFO: the save is refused naming the
// lock file, at once; the link's target is neither changed nor created.
TEST_F(FileSafety, ALockFileThatIsNoPlainFileIsRefused) {
  std::string victim = home.dir.Sub("id_ed25519"), missing = home.dir.Sub("made-by-link");
  testing::WriteFileOrDie(victim, "private key");
  ::chmod(victim.c_str(), 0600);
  std::string lock = home.ConfigPath() + ".lock";
  struct Case {
    std::string what;
    std::function<void()> plant;
  } cases[] = {
      {"是符号链接", [&] { std::filesystem::create_symlink(victim, lock); }},
      {"是符号链接", [&] { std::filesystem::create_symlink(missing, lock); }},
      {"不是普通文件", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }},
  };
  std::string config = Config();
  for (const auto& c : cases) {
    std::filesystem::remove(lock);
    c.plant();
    testing::RunOptions opts;
    opts.home = home.dir.path();
    opts.timeout = std::chrono::seconds(10);
    auto r = testing::RunZumira({"models", "set", "b"}, opts);
    EXPECT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_THAT(r.err, HasSubstr("拒绝使用锁文件 " + lock + "：它" + c.what)) << r.err;
    EXPECT_EQ(Config(), config);
  }
  EXPECT_EQ(testing::FileMode(victim), 0600);
  EXPECT_EQ(testing::ReadFileOrEmpty(victim), "private key");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// Another user filled the directory with temporary names for the pids to come, the way an older
// writer named its files: the save picks a name nobody could guess, and leaves their files alone.
TEST_F(FileSafety, PlantedTemporaryNamesNeitherStopASaveNorGetRemoved) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  long last = std::stol(testing::ReadFileOrEmpty("/proc/sys/kernel/ns_last_pid"));
  std::vector<std::string> planted;
  for (long pid = last + 1; pid <= last + 2000; ++pid) {
    std::string name = home.ConfigPath() + ".zumira-tmp-" + std::to_string(pid) + "-1";
    testing::WriteFileOrDie(name, "planted");
    ASSERT_EQ(::chown(name.c_str(), kNobody, kNobody), 0);
    planted.push_back(name);
  }
  auto r = home.Run({"models", "set", "b"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(Config(), HasSubstr("\"active\": \"b\""));
  for (const auto& name : planted) ASSERT_TRUE(std::filesystem::exists(name)) << name;
}

TEST_F(FileSafety, ReadOnlyFilesAreRefusedAndLeftAlone) {
  struct Case {
    std::string file;
    std::vector<std::string> args;
  } cases[] = {
      {home.ConfigPath(), {"models", "set", "b"}},
      {home.ConfigPath(),
       {"models", "add", "c", "--base-url", "https://c.example/v1", "--model", "mc", "--api-key", "k"}},
      {EnvPath(), {"models", "auth", "paste-key", "b", "--key", "sk-pasted"}},
      {EnvPath(),
       {"models", "add", "d", "--base-url", "https://d.example/v1", "--model", "md", "--api-key-env", "D_KEY"}},
  };
  for (const auto& c : cases) {
    SetUp();
    ::chmod(c.file.c_str(), 0400);
    std::string config = Config(), env = DotEnv();
    auto r = home.Run(c.args, {{"D_KEY", "sk-d"}});
    EXPECT_EQ(r.exit_code, 1) << c.args[1];
    EXPECT_THAT(r.err, HasSubstr("拒绝写入 " + c.file + "：")) << c.args[1];
    // Nothing changed, the other file neither: the check comes before the first write.
    EXPECT_EQ(Config(), config) << c.args[1];
    EXPECT_EQ(DotEnv(), env) << c.args[1];
    EXPECT_EQ(testing::FileMode(c.file), 0400);
    EXPECT_THAT(Strays(Dir(), {"config.json", ".env"}), ::testing::IsEmpty());
    ::chmod(c.file.c_str(), 0600);
  }
}

TEST_F(FileSafety, ForeignFilesKeepTheirOwnerWhenRootSaves) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the files to another user";
  ASSERT_EQ(::chown(home.ConfigPath().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(EnvPath().c_str(), kNobody, kNobody), 0);
  ::chmod(EnvPath().c_str(), 0640);
  auto r = home.Run({"models", "auth", "paste-key", "b", "--key", "sk-pasted"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = home.Run({"models", "set", "b"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const auto& f : {home.ConfigPath(), EnvPath()}) {
    EXPECT_EQ(OwnerOf(f), (Owner{kNobody, kNobody})) << f;
    EXPECT_EQ(testing::FileMode(f), 0600) << f;
  }
  EXPECT_THAT(Config(), HasSubstr("\"active\": \"b\""));
}

TEST_F(FileSafety, AnotherUserIsRefusedReadOnlyFilesAndDirectories) {
  if (!HandHomeToNobody()) GTEST_SKIP() << "needs root and setpriv to run as the user nobody";
  std::string config = Config();

  // The user's own file made read-only: refused, unchanged.
  ::chmod(home.ConfigPath().c_str(), 0400);
  auto r = RunAsNobody({"models", "set", "b"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_THAT(r.err, HasSubstr("拒绝写入 " + home.ConfigPath() + "："));
  EXPECT_EQ(Config(), config);
  EXPECT_EQ(testing::FileMode(home.ConfigPath()), 0400);

  // A writable file in a read-only directory: refused naming the file, nothing left behind.
  ::chmod(home.ConfigPath().c_str(), 0600);
  ::chmod(Dir().c_str(), 0555);
  r = RunAsNobody({"models", "set", "b"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_THAT(r.err, HasSubstr("拒绝写入 " + home.ConfigPath() + "：目录 " + Dir() + " 不可写"));
  EXPECT_EQ(Config(), config);
  EXPECT_THAT(Strays(Dir(), {"config.json", ".env"}), ::testing::IsEmpty());
  ::chmod(Dir().c_str(), 0755);

  // And the ordinary case works for that user, the file staying theirs.
  r = RunAsNobody({"models", "set", "b"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(OwnerOf(home.ConfigPath()), (Owner{kNobody, kNobody}));
}

TEST_F(FileSafety, ReadOnlyDirectoryIsRefusedEvenForRoot) {
  ::chmod(Dir().c_str(), 0555);
  std::string config = Config();
  auto r = home.Run({"models", "set", "b"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("拒绝写入 " + home.ConfigPath() + "：目录 " + Dir() + " 不可写"));
  EXPECT_EQ(Config(), config);
  EXPECT_THAT(Strays(Dir(), {"config.json", ".env"}), ::testing::IsEmpty());
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(home.ConfigPath() + ".lock", ec));
  ::chmod(Dir().c_str(), 0755);
}

TEST_F(FileSafety, ParallelChangesAreAllKept) {
  constexpr int kAdds = 30;
  std::vector<std::thread> runs;
  std::vector<testing::RunResult> results(kAdds);
  for (int i = 0; i < kAdds; ++i) {
    runs.emplace_back([&, i] {
      std::string n = std::to_string(i);
      results[i] = home.Run(
          {"models", "add", "p" + n, "--base-url", "https://p.example/v1", "--model", "m" + n, "--api-key", "sk-" + n});
    });
  }
  for (auto& t : runs) t.join();
  for (const auto& r : results) EXPECT_EQ(r.exit_code, 0) << r.err;
  auto file = nlohmann::json::parse(Config(), nullptr, false);
  ASSERT_TRUE(file.is_object());
  EXPECT_EQ(file["models"]["profiles"].size(), static_cast<size_t>(kAdds + 2));

  constexpr int kEnvs = 20;
  runs.clear();
  results.assign(kEnvs, {});
  for (int i = 0; i < kEnvs; ++i) {
    runs.emplace_back([&, i] {
      std::string var = "P" + std::to_string(i) + "_KEY";
      results[i] = home.Run({"models", "auth", "env", "p" + std::to_string(i), var}, {{var, "sk-env"}});
    });
  }
  for (auto& t : runs) t.join();
  for (const auto& r : results) EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string env = DotEnv();
  for (int i = 0; i < kEnvs; ++i) EXPECT_THAT(env, HasSubstr("P" + std::to_string(i) + "_KEY=\"\"\n")) << i;
  EXPECT_EQ(std::count(env.begin(), env.end(), '\n'), kEnvs + 1);
  file = nlohmann::json::parse(Config(), nullptr, false);
  ASSERT_TRUE(file.is_object());
  for (int i = 0; i < kEnvs; ++i) {
    EXPECT_EQ(file["models"]["profiles"]["p" + std::to_string(i)].value("api_key_env", ""),
              "P" + std::to_string(i) + "_KEY");
  }
}

TEST_F(FileSafety, FailingCommandsChangeNoFile) {
  const std::string blank = "Error: 模型名称不能为空";
  struct Case {
    std::vector<std::string> args;
    std::string err_head;
  } cases[] = {
      // A blank name given explicitly never means the active profile.
      {{"model", ""}, blank},
      {{"models", "set", "  "}, blank},
      {{"models", "remove", " "}, blank},
      {{"models", "auth", "paste-key", "", "--key", "S"}, blank},
      {{"models", "auth", "env", " ", "B_KEY"}, blank},
      // Key names that a .env line cannot hold as that name.
      {{"models", "add", "c", "--base-url", "u", "--model", "m", "--api-key", "k", "--api-key-env", "#K"},
       "Error: 环境变量名 \"#K\" 不能以 # 开头或包含引号"},
      {{"models", "add", "c", "--base-url", "u", "--model", "m", "--api-key", "k", "--api-key-env", "\"K\""},
       "Error: 环境变量名 \"\\\"K\\\"\" 不能以 # 开头或包含引号"},
      {{"models", "add", "c", "--base-url", "u", "--model", "m", "--api-key", "k", "--api-key-env", "'K'"},
       "Error: 环境变量名 \"'K'\" 不能以 # 开头或包含引号"},
      {{"models", "add", "c", "--base-url", "u", "--model", "m", "--api-key", "k", "--api-key-env", "export K"},
       "Error: 环境变量名 \"export K\" 不能包含 =、空白或换行"},
      {{"models", "add", "c", "--base-url", "u", "--model", "m", "--api-key", "k", "--api-key-env", "A B"},
       "Error: 环境变量名 \"A B\" 不能包含 =、空白或换行"},
      {{"models", "auth", "env", "a", "#K"}, "Error: 环境变量名 \"#K\" 不能以 # 开头或包含引号"},
  };
  for (const auto& c : cases) {
    std::string config = Config(), env = DotEnv();
    auto r = home.Run(c.args, {{"K", "v"}});
    EXPECT_EQ(r.exit_code, 1) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err_head) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(Config(), config) << c.args[1];
    EXPECT_EQ(DotEnv(), env) << c.args[1];
  }

  // A profile whose variable was written by hand as a comment: paste-key refuses to write it.
  home.WriteConfig(R"({"models":{"active":"h","profiles":{"h":{"base_url":"u","api_key_env":"#H","model":"m"}}}})");
  std::string config = Config();
  auto r = home.Run({"models", "auth", "paste-key", "h", "--key", "sk-pasted"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Error: 环境变量名 \"#H\" 不能以 # 开头或包含引号");
  EXPECT_EQ(DotEnv(), "B_KEY=sk-b-secret\n");
  EXPECT_EQ(Config(), config);
}

TEST_F(FileSafety, MigrateNamesAFileThatIsNotJSON) {
  home.WriteConfig("{\"models\": ");
  auto r = home.Run({"config", "migrate"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr(home.ConfigPath()));
  EXPECT_EQ(Config(), "{\"models\": ");
}

// The call log holds coordinates and orders: private, also when an older run made it 0644.
class CallLogFile : public SandboxSuite {
 protected:
  Home home;
};

TEST_F(CallLogFile, IsPrivate) {
  std::string log = home.dir.Sub(".zumira/logs/mcp.log");
  testing::WriteFileOrDie(log, "");
  ::chmod(log.c_str(), 0644);
  auto r = home.Run({"store", "39.9093", "116.4588"}, OrderServiceEnv(*sandbox_, sandbox_->token()));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(testing::ReadFileOrEmpty(log), HasSubstr("tool="));
  EXPECT_EQ(testing::FileMode(log), 0600);
}

}  // namespace
}  // namespace zumira::e2e
