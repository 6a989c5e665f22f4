// The program's command tree: registration order (lookup order) and the nested groups, and the
// PATH-list test of install.
#include <gtest/gtest.h>

#include "cli/commands.h"
#include "cli/install.h"
#include "platform/paths.h"

namespace zumira::cli {
namespace {

std::vector<std::string> Names(const command::Command& cmd) {
  std::vector<std::string> out;
  for (const auto& c : cmd.Commands()) out.push_back(c->Name());
  return out;
}

TEST(Tree, SubCommandsInRegistrationOrder) {
  command::Command root("zumira");
  AddSubCommands(root);
  EXPECT_EQ(Names(root), (std::vector<std::string>{"config", "models", "help", "model", "store", "menu", "product",
                                                   "order", "login", "logout", "skills", "mcp", "version", "install"}));
  struct Group {
    std::vector<std::string> path;
    std::vector<std::string> children;
  } groups[] = {
      {{"models"}, {"list", "status", "set", "add", "remove", "auth"}},
      {{"models", "auth"}, {"env", "paste-key"}},
      {{"config"}, {"init", "migrate"}},
      {{"skills"}, {"list"}},
  };
  for (const auto& g : groups) {
    command::Command* cmd = &root;
    for (const auto& w : g.path) {
      cmd = cmd->FindChild(w);
      ASSERT_NE(cmd, nullptr) << w;
    }
    EXPECT_EQ(Names(*cmd), g.children) << g.path.back();
  }
  // help is found by its aliases; models and models auth are groups.
  EXPECT_EQ(root.FindChild("?"), root.FindChild("help"));
  EXPECT_EQ(root.FindChild("h"), root.FindChild("help"));
  EXPECT_FALSE(root.FindChild("models")->Runnable());
  EXPECT_TRUE(root.FindChild("config")->Runnable());
}

TEST(PathList, ContainsComparesCleanAbsolutePathsExactly) {
  auto cwd = platform::WorkingDir();
  ASSERT_TRUE(cwd.has_value());
  struct Case {
    std::string list;
    std::string dir;
    bool want;
  } cases[] = {
      {"/usr/bin:/opt/z/bin:/bin", "/opt/z/bin", true},
      {"/usr/bin:/opt/z/bin/", "/opt/z/bin", true},  // trailing slash
      {"/opt/z/../z/bin", "/opt/z/bin", true},       // cleaned
      {"::/opt/z/bin:", "/opt/z/bin", true},         // empty entries skipped
      {"/OPT/Z/BIN", "/opt/z/bin", false},           // letter case matters here
      {"/opt/z/bin2:/opt/z", "/opt/z/bin", false},
      {"", "/opt/z/bin", false},
      {"rel/bin", *cwd + "/rel/bin", true},  // relative entries made absolute
      {"", *cwd, false},                     // an empty entry is not "."
  };
  for (const auto& c : cases) EXPECT_EQ(pathListContains(c.list, c.dir), c.want) << c.list << " ? " << c.dir;
}

}  // namespace
}  // namespace zumira::cli
