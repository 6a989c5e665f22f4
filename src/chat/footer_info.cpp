// What the chat's footer shows besides the model: the working directory, shortened under the
// home directory, and the version-control branch.
#include "base/sanitize.h"
#include "base/strings.h"
#include "chat/screen.h"
#include "platform/paths.h"
#include "platform/subprocess.h"

namespace zumira::chat {

namespace {

// git answers at once; one that hangs (a network file system) must not hold up the chat.
constexpr auto kGitTimeout = std::chrono::seconds(2);
constexpr size_t kBranchMax = 256;

}  // namespace

// A directory's name is outside text: stripped wherever it is shown, under the home directory too.
std::string shortCwd() {
  auto cwd = platform::WorkingDir();
  if (!cwd) return "";
  auto home = platform::HomeDir();
  if (home && !home->empty()) {
    if (*cwd == *home) return "~";
    if (cwd->starts_with(*home + "/")) return base::StripControls("~" + cwd->substr(home->size()));
  }
  return base::StripControls(*cwd);
}

std::string gitBranch() {
  auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), kGitTimeout);
  platform::SpawnOptions launch;
  launch.program = "git";
  launch.args = {"rev-parse", "--abbrev-ref", "HEAD"};
  auto child = platform::Subprocess::Start(ctx, launch);
  if (!child) return "";
  (*child)->CloseStdin();
  std::string out;
  char buf[256];
  while (out.size() < kBranchMax) {
    auto n = (*child)->Read(ctx, buf, sizeof buf);
    if (!n || *n == 0) break;
    out.append(buf, *n);
  }
  if (!(*child)->Wait()) return "";
  return base::StripControls(base::Trim(out));
}

}  // namespace zumira::chat
