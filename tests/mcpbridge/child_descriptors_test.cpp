// What a child inherits while the bridge holds descriptors of its own: a stdio session's pipes
// and the open call log stay out of every later child.
#include <dirent.h>
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/strings.h"
#include "mcpbridge/log.h"
#include "mcpbridge/session.h"
#include "mcpbridge/test_env.h"
#include "platform/subprocess.h"

namespace zumira::mcpbridge {
namespace {

using base::Context;

std::string ReadAll(platform::Subprocess& p) {
  std::string out;
  char buf[256];
  while (true) {
    auto n = p.Read(Context::Background(), buf, sizeof buf);
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

// Marks every descriptor this process has now close-on-exec: those this test process inherited
// from whoever started it are not ours to judge.
void HideInheritedDescriptors() {
  if (DIR* d = ::opendir("/proc/self/fd")) {
    std::vector<int> fds;
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') fds.push_back(std::atoi(e->d_name));
    }
    ::closedir(d);
    for (int fd : fds) {
      if (fd > 2) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
  }
}

TEST(ChildDescriptors, ChildrenGetOnlyTheirStandardDescriptors) {
  HideInheritedDescriptors();
  // An open session holds pipes of its own and the call log is open; a later child must inherit
  // neither.
  logMCPCallBefore("t", "fdcheck", "{}");
  auto sess = OpenToolSession(Context::Background(), testenv::StdioFake("ok"));
  ASSERT_TRUE(sess) << sess.error().message();
  auto ls = platform::Subprocess::Start(Context::Background(), {"ls", {"/proc/self/fd"}, {}});
  ASSERT_TRUE(ls) << ls.error().message();
  // ls itself opens the directory it lists as descriptor 3.
  EXPECT_EQ(base::Fields(ReadAll(**ls)), (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_TRUE((*ls)->Wait());

  auto err = platform::Subprocess::Start(Context::Background(), {"sh", {"-c", "readlink /proc/self/fd/2"}, {}});
  ASSERT_TRUE(err);
  EXPECT_EQ(base::Trim(ReadAll(**err)), "/dev/null");
}

}  // namespace
}  // namespace zumira::mcpbridge
