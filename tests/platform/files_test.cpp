// Whole-file replacement and the update lock, on real files in a temporary directory.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "testing/support.h"

namespace zumira::platform {
namespace {

using zumira::testing::FileMode;
using zumira::testing::ReadFileOrEmpty;
using zumira::testing::TempDir;
using zumira::testing::WriteFileOrDie;

TEST(AtomicWrite, ModesLinksAndLeftovers) {
  TempDir tmp;
  std::string plain = tmp.Sub("plain"), secret = tmp.Sub("secret"), link = tmp.Sub("link");
  WriteFileOrDie(plain, "old");
  WriteFileOrDie(secret, "old");
  ::chmod(plain.c_str(), 0644);
  ::chmod(secret.c_str(), 0644);
  ASSERT_EQ(::symlink("secret", link.c_str()), 0);

  ASSERT_TRUE(WriteFileAtomic(plain, "new", 0600));
  EXPECT_EQ(FileMode(plain), 0644);  // an ordinary file keeps its mode
  ASSERT_TRUE(WritePrivateFile(link, "new"));
  EXPECT_EQ(FileMode(secret), 0600);  // a secret never stays readable by others
  EXPECT_EQ(ReadFileOrEmpty(secret), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(link));

  // Leftovers of an ended writer go; those of a running one (this process's parent) stay.
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  std::string dead = secret + ".zumira-tmp-" + std::to_string(ended) + "-7";
  std::string live = secret + ".zumira-tmp-" + std::to_string(::getppid()) + "-7";
  WriteFileOrDie(dead, "x");
  WriteFileOrDie(live, "x");
  // Nor do those of an ended writer that are not this user's plain files: another user's, a link.
  std::string foreign = secret + ".zumira-tmp-" + std::to_string(ended) + "-8";
  std::string link_left = secret + ".zumira-tmp-" + std::to_string(ended) + "-9";
  WriteFileOrDie(foreign, "x");
  ASSERT_EQ(::symlink("plain", link_left.c_str()), 0);
  bool chowned = ::geteuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0;
  ASSERT_TRUE(WritePrivateFile(secret, "again"));
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::is_symlink(link_left));
  EXPECT_EQ(std::filesystem::exists(foreign), chowned);
  EXPECT_EQ(ReadFileOrEmpty(plain), "new");
}

// A lock file planted as a link, a FIFO or another user's file is refused at once, naming it;
// the link's target keeps its mode and a missing target is not created.
TEST(FileLockTest, RefusesWhatIsNoPlainFileOfTheUser) {
  TempDir tmp;
  std::string file = tmp.Sub("config.json"), lock = file + ".lock";
  std::string target = tmp.Sub("id_key"), missing = tmp.Sub("missing");
  WriteFileOrDie(target, "key");
  ::chmod(target.c_str(), 0600);
  struct Case {
    const char* why;
    std::function<bool()> plant;
  } cases[] = {
      {"它是符号链接", [&] { return ::symlink(target.c_str(), lock.c_str()) == 0; }},
      {"它是符号链接", [&] { return ::symlink(missing.c_str(), lock.c_str()) == 0; }},
      {"它不是普通文件", [&] { return ::mkfifo(lock.c_str(), 0644) == 0; }},
      {"它属于其他用户",
       [&] {
         WriteFileOrDie(lock, "");
         return ::geteuid() == 0 && ::chown(lock.c_str(), 65534, 65534) == 0;
       }},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(lock);
    if (!c.plant()) continue;  // another user's file needs root
    auto l = FileLock::Acquire(file);
    ASSERT_FALSE(l) << c.why;
    EXPECT_EQ(l.error().message().rfind("拒绝使用锁文件 " + lock + "：" + c.why, 0), 0u) << l.error().message();
  }
  EXPECT_EQ(FileMode(target), 0600);
  EXPECT_FALSE(std::filesystem::exists(missing));
  // The user's own lock file, even one an older run made 0600, serves and is made 0644.
  std::filesystem::remove(lock);
  WriteFileOrDie(lock, "");
  ::chmod(lock.c_str(), 0600);
  EXPECT_TRUE(FileLock::Acquire(file));
  EXPECT_EQ(FileMode(lock), 0644);
}

TEST(FileLockTest, ReentrantInAThreadExclusiveAcrossThreads) {
  TempDir tmp;
  std::string file = tmp.Sub("config.json");
  auto acquired = FileLock::Acquire(file);
  ASSERT_TRUE(acquired) << acquired.error().message();
  std::optional<FileLock> outer(std::move(*acquired));
  {
    auto inner = FileLock::Acquire(file);  // the same thread: no wait
    ASSERT_TRUE(inner);
  }
  std::atomic<bool> got{false};
  std::thread other([&] {
    auto l = FileLock::Acquire(file);
    got = l.has_value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got);  // still held by the outer lock after the inner one ended
  outer.reset();
  other.join();
  EXPECT_TRUE(got);
}

}  // namespace
}  // namespace zumira::platform
