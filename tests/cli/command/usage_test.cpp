// Usage and help texts, byte for byte.
#include <gtest/gtest.h>

#include "cli/command/command.h"
#include "example_tree.h"
#include "testing/help_texts.h"

namespace zumira::cli::command::testing {
namespace {

using zumira::testing::kOrderCreateUsage;
using zumira::testing::kRootUsage;

// Asking for help counts as success: the text goes to stdout, nothing to stderr, and no action
// runs. One tree serves both runs, so the second must not depend on what the first left behind.
TEST(Usage, RootHelpListsSubCommandsByNameAndOwnOptions) {
  Record rec;
  auto root = ProgramTree(rec);
  for (const char* flag : {"-h", "--help"}) {
    Outcome o = RunTree(*root, {flag});
    ASSERT_TRUE(o.status) << o.status.error().message();
    EXPECT_EQ(rec.runs, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, std::string("岚栖咖啡 Zumira CLI — AI 助手终端\n\n") + kRootUsage);
  }
}

// Sub-commands and options are listed by name, and options inherited from the root stand apart
// under "Global Options".
TEST(Usage, NestedGroupHelp) {
  Record rec;
  auto root = ProgramTree(rec);
  const std::string want =
      "订单预览、创建、详情与取消\n"
      "\n"
      "Usage:\n"
      "  zumira order [command]\n"
      "\n"
      "Available Commands:\n"
      "  cancel      取消订单\n"
      "  create      创建订单\n"
      "  detail      查看订单详情\n"
      "  preview     预览订单\n"
      "\n"
      "Options:\n"
      "  -h, --help   help for order\n"
      "\n"
      "Global Options:\n"
      "      --config string   配置文件路径（默认 ~/.zumira/config.json）\n"
      "\n"
      "Use \"zumira order [command] --help\" for more information about a command.\n";
  // -h, and the group run alone or with words that name no sub-command: help on stdout, success.
  for (std::vector<std::string> args : {std::vector<std::string>{"order", "-h"},
                                        {"order"},
                                        {"order", "foo", "bar"},
                                        {"--config", "x.json", "order"},
                                        {"-h", "order"}}) {
    // In the fourth case x.json is taken as the value of --config, so order is still found as the
    // command. In the fifth, -h comes first and still gives the help of order, not of the root.
    Outcome o = RunTree(*root, args);
    ASSERT_TRUE(o.status) << o.status.error().message();
    EXPECT_EQ(o.out, want) << args[0];
    EXPECT_EQ(o.err, "");
  }
  EXPECT_EQ(rec.runs, 0);

  // Two levels down, the usage line shows the full path "zumira models auth", while the text of -h
  // names only the last part, auth.
  Outcome o = RunTree(*root, {"models", "auth", "--help"});
  ASSERT_TRUE(o.status);
  EXPECT_EQ(o.out,
            "模型鉴权配置\n"
            "\n"
            "Usage:\n"
            "  zumira models auth [command]\n"
            "\n"
            "Available Commands:\n"
            "  env         将模型鉴权改为读取环境变量\n"
            "  paste-key   写入 API Key（--key、第二参数或 ZUMIRA_PASTE_KEY）\n"
            "\n"
            "Options:\n"
            "  -h, --help   help for auth\n"
            "\n"
            "Global Options:\n"
            "      --config string   配置文件路径（默认 ~/.zumira/config.json）\n"
            "\n"
            "Use \"zumira models auth [command] --help\" for more information about a command.\n");
}

TEST(Usage, LeafWithOptionsHelp) {
  Record rec;
  auto root = ProgramTree(rec);
  // -h wins over missing required options and a wrong argument count.
  Outcome o = RunTree(*root, {"order", "create", "-h"});
  ASSERT_TRUE(o.status);
  EXPECT_EQ(rec.runs, 0);
  EXPECT_EQ(o.out, std::string("创建订单\n\n") + kOrderCreateUsage);
}

// All missing options are reported in one message, quoted and in name order. The returned status
// holds the bare message; the "Error: " prefix is added only in the printed text. Stdout stays
// empty, so a failure does not mix with normal output.
TEST(Usage, FailurePrintsErrorThenUsageOnStderr) {
  Record rec;
  auto root = ProgramTree(rec);
  Outcome o = RunTree(*root, {"order", "create", "1"});
  ASSERT_FALSE(o.status);
  EXPECT_EQ(o.status.error().message(), "required flag(s) \"lat\", \"lng\", \"product\" not set");
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            std::string("Error: required flag(s) \"lat\", \"lng\", \"product\" not set\n") + kOrderCreateUsage + "\n");
}

// The alias line starts with the command's own name. A command whose sole own option is the
// automatic -h has no "[options]" in its usage line, as with help and store here, while "models
// add" has it.
TEST(Usage, AliasesSectionAndLeafWithoutOwnOptions) {
  Record rec;
  auto root = ProgramTree(rec);
  Outcome o = RunTree(*root, {"help", "--help"});
  ASSERT_TRUE(o.status);
  EXPECT_EQ(o.out,
            "全部指令说明与终端子命令\n"
            "\n"
            "Usage:\n"
            "  zumira help\n"
            "\n"
            "Aliases:\n"
            "  help, h, ?\n"
            "\n"
            "Options:\n"
            "  -h, --help   help for help\n"
            "\n"
            "Global Options:\n"
            "      --config string   配置文件路径（默认 ~/.zumira/config.json）\n");

  // The help option is sorted in by its long name, between base-url and model, and the widest
  // entry, --api-key-env string, sets the description column for the whole section.
  o = RunTree(*root, {"models", "add", "-h"});
  ASSERT_TRUE(o.status);
  EXPECT_EQ(o.out,
            "添加或更新模型配置\n"
            "\n"
            "Usage:\n"
            "  zumira models add <name> [options]\n"
            "\n"
            "Options:\n"
            "      --api-key string       API Key（明文写入 config，慎用）\n"
            "      --api-key-env string   API Key 环境变量名\n"
            "      --base-url string      OpenAI 兼容 API 根地址（必填）\n"
            "  -h, --help                 help for add\n"
            "      --model string         API 模型 ID（必填）\n"
            "      --set-active           同时设为当前模型\n"
            "\n"
            "Global Options:\n"
            "      --config string   配置文件路径（默认 ~/.zumira/config.json）\n");

  o = RunTree(*root, {"store", "-h"});
  ASSERT_TRUE(o.status);
  EXPECT_EQ(o.out,
            "查询附近门店\n"
            "\n"
            "Usage:\n"
            "  zumira store <纬度> <经度> [门店名]\n"
            "\n"
            "Options:\n"
            "  -h, --help   help for store\n"
            "\n"
            "Global Options:\n"
            "      --config string   配置文件路径（默认 ~/.zumira/config.json）\n");
}

// Help topics are padded by full path, and hidden siblings count: "demo secret-cmd" is 15
// characters, so "demo topic" gets six blanks to reach column 16.
TEST(Usage, DemoTreeDefaultsTopicsExamplesAndBuiltInHelp) {
  Record rec;
  auto root = DemoTree(rec);
  Outcome o = RunTree(*root, {"--help"});
  ASSERT_TRUE(o.status);
  // The root has no action: no usage line of its own. The built-in help command is listed; the
  // completion command and hidden commands are not; a non-runnable leaf is a help topic.
  EXPECT_EQ(o.out,
            "Demo tree\n"
            "\n"
            "Usage:\n"
            "  demo [command]\n"
            "\n"
            "Available Commands:\n"
            "  group       A group\n"
            "  help        Help about any command\n"
            "  run         Run a job\n"
            "\n"
            "Options:\n"
            "  -h, --help      help for demo\n"
            "  -v, --verbose   say more\n"
            "\n"
            "Additional help topics:\n"
            "  demo topic      A help topic\n"  // padded to the longest sibling path, "demo secret-cmd"
            "\n"
            "Use \"demo [command] --help\" for more information about a command.\n");

  o = RunTree(*root, {"help", "run"});  // the built-in help command
  ASSERT_TRUE(o.status);
  // One expected text serves two routes, "help run" and the alias with "r -h". The usage line must
  // show the real name run even when the alias was typed. The --retries entry shows the
  // placeholder "times" where a type name would stand, and the default 1234567 is printed as
  // 1.234567e+06.
  const std::string run_help =
      "Run a job\n"
      "\n"
      "Usage:\n"
      "  demo run <job> [options]\n"
      "\n"
      "Aliases:\n"
      "  run, r, start\n"
      "\n"
      "Examples:\n"
      "  demo run build --retries 3\n"
      "  demo r test -n 2\n"
      "\n"
      "Options:\n"
      "      --big float          a big number (default 1.234567e+06)\n"
      "      --color              colored output (default true)\n"
      "      --dry-run            only print\n"
      "  -h, --help               help for run\n"
      "  -i, --item stringArray   one item per occurrence\n"
      "      --label strings      labels (default [a,b])\n"
      "  -m, --mode string        run mode (default \"fast\")\n"
      "      --ratio float        share of the work (default 0.5)\n"
      "  -n, --retries times      how many times to retry (default 1)\n"
      "  -t, --tag strings        tags, comma separated\n"
      "\n"
      "Global Options:\n"
      "  -v, --verbose   say more\n";
  EXPECT_EQ(o.out, run_help);
  EXPECT_EQ(rec.runs, 0);
  o = RunTree(*root, {"r", "-h"});
  EXPECT_EQ(o.out, run_help);

  // The help command walks several words down the tree. The leaf's global options merge those of
  // both ancestors: --verbose from the root and --level, which the root's own help does not list,
  // from the group.
  o = RunTree(*root, {"help", "group", "leaf"});
  EXPECT_EQ(o.out,
            "A leaf\n"
            "\n"
            "Usage:\n"
            "  demo group leaf <a>\n"
            "\n"
            "Options:\n"
            "  -h, --help   help for leaf\n"
            "\n"
            "Global Options:\n"
            "  -l, --level int   level for everything below\n"
            "  -v, --verbose     say more\n");

  // Without a path the help command shows the root's help. Comparing the first 31 characters, up
  // to "[comma", is enough to tell it apart; the count must match the literal's length if that
  // text changes.
  o = RunTree(*root, {"help"});
  EXPECT_EQ(o.out.substr(0, 31), "Demo tree\n\nUsage:\n  demo [comma");

  // The help command's own page starts with its long text, whereas the root's listing above uses
  // the short one, "Help about any command".
  o = RunTree(*root, {"help", "help"});
  EXPECT_EQ(o.out,
            "Help provides help for any command in the application.\n"
            "Simply type demo help [path to command] for full details.\n"
            "\n"
            "Usage:\n"
            "  demo help [command]\n"
            "\n"
            "Options:\n"
            "  -h, --help   help for help\n"
            "\n"
            "Global Options:\n"
            "  -v, --verbose   say more\n");

  o = RunTree(*root, {"topic"});  // neither action nor sub-commands: only its text
  ASSERT_TRUE(o.status);
  EXPECT_EQ(o.out, "A help topic\n\n");
}

// The rule adds " [options]" to a use line when the command has a visible option of its own,
// persistent ones included. A line that already has the marker is left alone, "[flags]" ends up as
// "[options]", and a hidden or inherited option changes nothing, so even the trailing blanks of b
// survive.
TEST(Usage, ApplyUsageOptionsRule) {
  Command root("tool [flags]", "t");
  root.SetAction([](Command&, const std::vector<std::string>&) { return base::Ok(); });
  // The references to the sub-commands are read after further commands have been added, so
  // AddCommand must keep earlier ones in place.
  Command& a = root.AddCommand("a <x>", "own option");
  a.Options().Bool("force", false, "f");
  Command& b = root.AddCommand("b <x>   ", "only a hidden option");
  b.Options().Bool("secret", false, "s").Hidden();
  Command& c = root.AddCommand("c [options] <x>", "already marked");
  c.Options().Bool("force", false, "f");
  Command& d = root.AddCommand("d", "own persistent option");
  d.PersistentOptions().String("p", "", "p");
  Command& e = root.AddCommand("e <x>", "inherited only");
  e.SetAction([](Command&, const std::vector<std::string>&) { return base::Ok(); });
  root.InitDefaults();  // the automatic help option does not count, even when present
  // One call on the root reaches the sub-commands as well. The second call must not append another
  // marker.
  ApplyUsageOptions(root);
  ApplyUsageOptions(root);  // idempotent
  EXPECT_EQ(root.Use(), "tool [options]");
  EXPECT_EQ(a.Use(), "a <x> [options]");
  EXPECT_EQ(b.Use(), "b <x>   ");
  EXPECT_EQ(c.Use(), "c [options] <x>");
  EXPECT_EQ(d.Use(), "d [options]");
  EXPECT_EQ(e.Use(), "e <x>");
  // The full line takes only the parent's name, tool, and not the "[options]" that is now part of
  // the parent's use line.
  EXPECT_EQ(e.UseLine(), "tool e <x>");
  EXPECT_EQ(root.UseLine(), "tool [options]");
}

// The name column is 11 wide for short names, as in the order help above, and grows with the
// longest sibling. Here "a-very-long-name" makes it 16, plus one blank before the short text.
TEST(Usage, NamePaddingFollowsTheLongestSibling) {
  Command root("x", "");
  // The action makes these commands runnable. A leaf without one would be listed as a help topic
  // instead.
  auto ok = [](Command&, const std::vector<std::string>&) { return base::Ok(); };
  root.AddCommand("a-very-long-name", "long").SetAction(ok);
  root.AddCommand("b", "").SetAction(ok);  // empty short text: the padding stays
  root.SetHelpCommand(nullptr);            // no help command at all
  // The help and completion commands are switched off before InitDefaults sets up the defaults, so
  // the listing holds only the two commands added here.
  root.SetCompletionCommandEnabled(false);
  root.InitDefaults();
  EXPECT_EQ(root.UsageString(),
            "Usage:\n"
            "  x [command]\n"
            "\n"
            "Available Commands:\n"
            "  a-very-long-name long\n"
            "  b                \n"
            "\n"
            "Options:\n"
            "  -h, --help   help for x\n"
            "\n"
            "Use \"x [command] --help\" for more information about a command.\n");
}

// The long text replaces "short", and its trailing blanks and newlines are cut so that exactly one
// empty line precedes "Usage:". The usage line stays "x" although the command has options, because
// ApplyUsageOptions is not called here.
TEST(Usage, LongTextMultiLineHelpAndTrailingBlanks) {
  Command root("x", "short");
  root.SetLong("The long text.  \n\n");
  root.SetAction([](Command&, const std::vector<std::string>&) { return base::Ok(); });
  // The second line of the description is indented by 22 blanks to stay in its column: 2 for the
  // margin, 17 for "-n, --name string" and 3 for the gap.
  root.Options().String("name", 'n', "", "first line\nsecond line");
  // With an empty description the entry ends right after its name, without padding, unlike an
  // empty short text in the command list.
  root.Options().Bool("y", false, "");
  root.InitDefaults();
  EXPECT_EQ(root.HelpString(),
            "The long text.\n"
            "\n"
            "Usage:\n"
            "  x\n"
            "\n"
            "Options:\n"
            "  -h, --help          help for x\n"
            "  -n, --name string   first line\n"
            "                      second line\n"
            "      --y\n");
}

}  // namespace
}  // namespace zumira::cli::command::testing
