// Whole-file replacement and the update lock, on real files in a temporary directory.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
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
  ASSERT_TRUE(WritePrivateFile(secret, "again"));
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(live));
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
