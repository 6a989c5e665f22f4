// The command line as a user meets it: help texts, unknown words and argument errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"
#include "pty_run.h"
#include "testing/help_texts.h"

namespace zumira::e2e {
namespace {

using ::testing::HasSubstr;
using testing::kRootUsage;

// Nothing here writes a config.json: Home only provides a temporary HOME. That keeps the last
// check meaningful, since a file at ConfigPath() could only come from one of the three runs.
TEST(Cli, HelpOnRootAndSubCommands) {
  Home home;
  auto r = home.Run({"-h"});
  EXPECT_EQ(r.exit_code, 0);
  // The root help is a title line and a blank line in front of the same kRootUsage text that flag
  // errors print, so a change to the usage shows up in both tests.
  EXPECT_EQ(r.out, std::string("岚栖咖啡 Zumira CLI — AI 助手终端\n\n") + kRootUsage);
  EXPECT_EQ(r.err, "");

  r = home.Run({"mcp", "list", "--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "列出各 MCP 服务端的工具（stdio / 远端 HTTP）\n"
            "\n"
            "Usage:\n"
            "  zumira mcp list\n"
            "\n"
            "Options:\n"
            "  -h, --help   help for list\n"
            "\n"
            "Global Options:\n"
            "      --config string   配置文件路径（默认 ~/.zumira/config.json）\n");

  // A group alone prints its help and succeeds.
  r = home.Run({"mcp"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("Available Commands:\n  list        列出各 MCP 服务端的工具（stdio / 远端 HTTP）\n"));
  EXPECT_FALSE(std::filesystem::exists(home.ConfigPath())) << "help never loads the configuration";
}

// The whole of stderr is compared, so the help that follows each message counts too: an unknown
// word at the root gets a one-line pointer to --help, a bad root flag gets the root usage, and a
// surplus word after a subcommand gets that subcommand's own usage. Stdout has to stay empty, so
// that a script capturing it never picks up an error text.
TEST(Cli, ParserErrorsGoToStderrWithStatusOne) {
  Home home;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"nosuch"}, "Error: unknown command \"nosuch\" for \"zumira\"\nRun 'zumira --help' for usage.\n"},
      {{"--bogus"}, std::string("Error: unknown flag: --bogus\n") + kRootUsage + "\n"},
      {{"-p"}, std::string("Error: flag needs an argument: 'p' in -p\n") + kRootUsage + "\n"},
      {{"completion", "bash", "x"},
       "Error: unknown command \"x\" for \"zumira completion bash\"\n"
       "Usage:\n  zumira completion bash\n\nOptions:\n  -h, --help   help for bash\n\n"
       "Global Options:\n      --config string   配置文件路径（默认 ~/.zumira/config.json）\n\n"},
  };
  for (const auto& c : cases) {
    auto r = home.Run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

TEST(Cli, CompletionScriptCoversTheTree) {
  Home home;
  auto r = home.Run({"completion", "bash"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("mcp"));
  EXPECT_THAT(r.out, HasSubstr("list"));
  EXPECT_THAT(r.out, HasSubstr("--config"));
  EXPECT_THAT(r.out, HasSubstr("--prompt"));
  // This reads the root help, not the script: the command has to work when called by name while
  // the help does not list it.
  auto hidden = home.Run({"-h"});
  EXPECT_THAT(hidden.out, ::testing::Not(HasSubstr("completion"))) << "the completion command stays hidden";
}

// The bash script as bash itself reads it: it parses, and completing "zumira mo" offers exactly
// model and models.
TEST(Cli, BashCompletesSubCommands) {
  Home home;
  auto script = home.Run({"completion", "bash"});
  ASSERT_EQ(script.exit_code, 0);
  // The script goes to a file because two bash processes read it by path, one to check its syntax
  // and one to source it.
  std::string file = home.dir.Sub("zumira.bash");
  testing::WriteFileOrDie(file, script.out);
  testing::RunOptions opts;
  opts.home = home.dir.path();
  // With -n bash parses the file without running it, so a syntax error is reported apart from a
  // wrong completion.
  auto syntax = testing::Run("/bin/bash", {"-n", file}, opts);
  EXPECT_EQ(syntax.exit_code, 0) << syntax.err;

  // The driver does by hand what bash does on Tab. It takes the handler's name from the -F part of
  // the registration, then c fills the COMP_ variables and calls the handler with the command, the
  // current word and the previous word. For "c zumira models a", COMP_CWORD is 2 and the handler
  // gets zumira, a, models. Each call prints its candidates on one line, joined by spaces.
  std::string driver =
      "source \"$1\"\n"
      "fn=$(complete -p zumira | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p')\n"
      "c() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(( $# - 1 )); COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE};"
      " COMPREPLY=(); \"$fn\" zumira \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\";"
      " printf '%s\\n' \"${COMPREPLY[*]}\"; }\n"
      "c zumira mo\n"
      "c zumira models a\n"
      "c zumira models auth p\n"
      "c zumira ver\n";
  // After -c and its text, the first argument becomes $0, so "bash" fills that place and the file
  // arrives as the $1 that the driver sources.
  auto r = testing::Run("/bin/bash", {"-c", driver, "bash", file}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // One line for each c call, in the driver's order. The order of candidates within a line counts
  // as well.
  EXPECT_EQ(r.out, "model models\nadd auth\npaste-key\nversion\n");
}

TEST(Cli, VersionFlagPrintsWhatTheVersionCommandPrints) {
  Home home;
  auto flag = home.Run({"--version"});
  auto command = home.Run({"version"});
  EXPECT_EQ(flag.exit_code, 0) << flag.err;
  // Only the prefix is fixed, so a new version number does not break the test.
  EXPECT_THAT(flag.out, ::testing::StartsWith("zumira "));
  EXPECT_EQ(flag.out, command.out);
  EXPECT_EQ(flag.err, "");
}

// -h, --help, --version and version alone are answered without the command tree; with "--" after
// them the tree answers, and the two agree byte for byte.
TEST(Cli, QuickAnswersMatchTheCommandTree) {
  Home home;
  for (std::string word : {"-h", "--help", "--version", "version"}) {
    auto quick = home.Run({word});
    auto tree = home.Run({word, "--"});
    EXPECT_EQ(quick.exit_code, 0) << word << quick.err;
    EXPECT_EQ(tree.exit_code, 0) << word << tree.err;
    EXPECT_FALSE(quick.out.empty()) << word;
    EXPECT_EQ(quick.out, tree.out) << word;
    EXPECT_EQ(quick.err, "") << word;
  }
}

// A reply holding the payment block's marker, which the answer shows styled (blue and bold).
class Colours : public SandboxChat {
 protected:
  // Queues one reply for one run, so each run below needs its own call first.
  void PushReply() { fake.Push(fakes::Reply::SSE({fakes::ContentEvent("请扫码：\n【扫码支付】", "assistant")})); }
};

TEST_F(Colours, NoColorDropsColoursAndOutputElsewhereCarriesNoEscapes) {
  PushReply();
  auto coloured = RunOnPty(home, {"-p", "付款"}, {}, 80);
  EXPECT_EQ(coloured.exit_code, 0) << coloured.out;
  // In this sequence 1 is bold and 38;2;42;69;224 a 24-bit foreground colour given as red, green
  // and blue.
  EXPECT_THAT(coloured.out, HasSubstr("\x1b[1;38;2;42;69;224m【扫码支付】"));

  PushReply();
  auto plain = RunOnPty(home, {"-p", "付款"}, {{"NO_COLOR", "1"}}, 80);
  EXPECT_EQ(plain.exit_code, 0) << plain.out;
  EXPECT_THAT(plain.out, HasSubstr("\x1b[1m【扫码支付】"));
  // 38;2; starts every 24-bit foreground colour, so this covers the whole output and not just the
  // marker, while bold stays allowed.
  EXPECT_THAT(plain.out, ::testing::Not(HasSubstr("38;2;")));

  PushReply();
  auto piped = home.Run({"-p", "付款"});
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  // Exact equality rules out any escape sequence, bold included. The final newline is not part of
  // the scripted reply.
  EXPECT_EQ(piped.out, "请扫码：\n【扫码支付】\n");
}

}  // namespace
}  // namespace zumira::e2e
