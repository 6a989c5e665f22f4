// Example command trees for the command layer's tests (not part of the program).
//
// ProgramTree() mirrors the shape of the program's zumira tree:
// same use texts, short texts, aliases, argument rules and options, with actions that only record
// what ran. DemoTree() exercises what that tree does not use (int, float and comma-list options,
// defaults, hidden options and commands, examples, help topics, the built-in help command).
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command/command.h"

namespace zumira::cli::command::testing {

// What the last action saw.
struct Record {
  // The path uses the declared names even when an alias was typed: products is recorded as "zumira
  // product".
  std::string path;               // command path of the command that ran, empty when none ran
  std::vector<std::string> args;  // its positional words
  // Points into the tree and is not owned, so it may be used only while the tree lives. Tests read
  // option values through it after the run; the next run of the tree resets those values.
  Command* cmd = nullptr;
  // Shows that an action was not reached, or was reached exactly once. It keeps growing over
  // several runs until the test assigns a fresh Record.
  int runs = 0;
};

// Captures the record by reference and the result by value, so the Record must outlive every run
// of the tree, and a test may reset it in place with rec = {}. The result is returned after
// recording, so a failing action still counts as run.
inline Action Recorder(Record& rec, base::Status result = base::Ok()) {
  return [&rec, result](Command& cmd, const std::vector<std::string>& args) -> base::Status {
    rec.path = cmd.CommandPath();
    rec.args = args;
    rec.cmd = &cmd;
    ++rec.runs;
    return result;
  };
}

// The caller owns the returned root and, through it, all the commands. The references returned by
// AddCommand serve to attach options and sub-commands to the new command.
inline std::unique_ptr<Command> ProgramTree(Record& rec) {
  auto root = std::make_unique<Command>("zumira", "岚栖咖啡 Zumira CLI — AI 助手终端");
  // The None rule makes a stray word on the root an "unknown command" error, even though the root
  // has an action of its own.
  root->SetArgs(ArgsRule::None()).SetAction(Recorder(rec));
  // A persistent option is accepted by every command below as well, before or after the
  // sub-command's name.
  root->PersistentOptions().String("config", "", "配置文件路径（默认 ~/.zumira/config.json）");
  // This and the next option belong to the root alone, so "-p x store 1 2" is refused.
  root->Options().Bool("continue", 'c', false, "继续最近保存的对话（聊天界面或 -p）");
  root->Options().String("prompt", 'p', "", "发送一条 prompt 完成交互");

  Command& config = root->AddCommand("config", "配置文件路径与初始化");
  // A command can have both an action and sub-commands: plain "config" runs this one.
  config.SetAction(Recorder(rec));
  config.AddCommand("init", "生成 ~/.zumira/config.json 模板（不覆盖已有文件）").SetAction(Recorder(rec));
  config.AddCommand("migrate", "检测旧版 model 格式并迁移为 models.profiles").SetAction(Recorder(rec));

  // Has no action, so "models" alone or with an unknown word prints help and succeeds.
  Command& models = root->AddCommand("models", "LLM 模型配置（list / status / set / add / remove / auth）");
  models.AddCommand("list", "列出已配置的模型").SetAction(Recorder(rec));
  Command& status = models.AddCommand("status", "显示当前模型与鉴权状态");
  status.SetAction(Recorder(rec));
  status.Options().Bool("check", false, "校验当前模型配置，失败时退出非 0");
  models.AddCommand("set <name>", "切换当前模型（写入 models.active）")
      .SetArgs(ArgsRule::Exact(1))
      .SetAction(Recorder(rec));
  Command& add = models.AddCommand("add <name>", "添加或更新模型配置");
  add.SetArgs(ArgsRule::Exact(1)).SetAction(Recorder(rec));
  add.Options().String("base-url", "", "OpenAI 兼容 API 根地址（必填）");
  add.Options().String("model", "", "API 模型 ID（必填）");
  add.Options().String("api-key", "", "API Key（明文写入 config，慎用）");
  add.Options().String("api-key-env", "", "API Key 环境变量名");
  add.Options().Bool("set-active", false, "同时设为当前模型");
  models.AddCommand("remove <name>", "删除模型配置").SetArgs(ArgsRule::Exact(1)).SetAction(Recorder(rec));
  // A group inside a group, which gives the tests a third level of commands.
  Command& auth = models.AddCommand("auth", "模型鉴权配置");
  auth.AddCommand("env <name> <env-var>", "将模型鉴权改为读取环境变量")
      .SetArgs(ArgsRule::Exact(2))
      .SetAction(Recorder(rec));
  // The key may be the second word or the --key option, hence one or two words.
  Command& paste = auth.AddCommand("paste-key <name> [key]", "写入 API Key（--key、第二参数或 ZUMIRA_PASTE_KEY）");
  paste.SetArgs(ArgsRule::Range(1, 2)).SetAction(Recorder(rec));
  paste.Options().String("key", "", "API Key 值");

  // No argument rule is set, so help takes any number of words. Its aliases also work as the
  // command word on the root.
  root->AddCommand("help", "全部指令说明与终端子命令").SetAliases({"h", "?"}).SetAction(Recorder(rec));
  root->AddCommand("model [名称]", "列出或切换 models.profiles 中的模型")
      .SetArgs(ArgsRule::AtMost(1))
      .SetAction(Recorder(rec));
  // A negative coordinate has to follow "--", because "-1.5" would be read as short options.
  root->AddCommand("store <纬度> <经度> [门店名]", "查询附近门店")
      .SetArgs(ArgsRule::Range(2, 3))
      .SetAction(Recorder(rec));
  root->AddCommand("menu <deptId> [关键词...]", "查询门店饮品菜单")
      .SetArgs(ArgsRule::AtLeast(1))
      .SetAction(Recorder(rec));
  root->AddCommand("product <deptId> [关键词...]", "查询门店商品")
      .SetAliases({"products"})
      .SetArgs(ArgsRule::AtLeast(1))
      .SetAction(Recorder(rec));

  Command& order = root->AddCommand("order", "订单预览、创建、详情与取消");
  Command& preview = order.AddCommand("preview <deptId>", "预览订单");
  preview.SetArgs(ArgsRule::Exact(1)).SetAction(Recorder(rec));
  // A string array keeps each occurrence whole, so an entry such as "1:a,b" is not split at its
  // comma.
  preview.Options().StringArray("product", 'p', {}, "商品，格式 productId:skuCode[:amount]，可重复").Required();
  Command& create = order.AddCommand("create <deptId>", "创建订单");
  create.SetArgs(ArgsRule::Exact(1)).SetAction(Recorder(rec));
  // Declared again because options of sibling commands are separate; preview's --product is not
  // visible here.
  create.Options().StringArray("product", 'p', {}, "商品，格式 productId:skuCode[:amount]，可重复").Required();
  // The default 0 does not satisfy Required, but an explicit --lat=0 does: what counts is that the
  // option was given.
  create.Options().Float("lat", 0, "纬度").Required();
  create.Options().Float("lng", 0, "经度").Required();
  create.Options().StringArray("coupon", {}, "优惠券编码，来自 previewOrder 返回，可重复");
  order.AddCommand("detail <orderId>", "查看订单详情").SetArgs(ArgsRule::Exact(1)).SetAction(Recorder(rec));
  order.AddCommand("cancel <orderId>", "取消订单").SetArgs(ArgsRule::Exact(1)).SetAction(Recorder(rec));

  root->AddCommand("login", "浏览器登录并写入岚栖 MCP Token").SetAction(Recorder(rec));
  root->AddCommand("logout", "清除本地岚栖 MCP Token").SetAction(Recorder(rec));
  // AddCommand returns the new child, so the action goes to "skills list" and "skills" itself
  // stays a group without one.
  root->AddCommand("skills", "Skill 相关").AddCommand("list", "列出已加载的 Skill").SetAction(Recorder(rec));
  root->AddCommand("mcp", "MCP 连接与探测（stdio、远端 HTTP / SSE）")
      .AddCommand("list", "列出各 MCP 服务端的工具（stdio / 远端 HTTP）")
      .SetAction(Recorder(rec));
  Command& version = root->AddCommand("version", "打印版本信息");
  version.SetAction(Recorder(rec));
  version.Options().Bool("check", false, "查询 manifest 最新版本");
  Command& install = root->AddCommand("install", "安装到用户目录并加入 PATH");
  install.SetAction(Recorder(rec));
  install.Options().Bool("force", false, "覆盖已有安装");

  // The program's own help replaces the built-in one, which becomes an empty hidden command.
  auto empty_help = std::make_unique<Command>("");
  // The nameless command only occupies the place of the built-in help, so that "help" finds the
  // program's own command. It is hidden so that it does not appear in listings.
  empty_help->SetHidden();
  root->SetHelpCommand(std::move(empty_help));
  ApplyUsageOptions(*root);
  return root;
}

// Unlike ProgramTree, this root has neither an action nor the None rule, so unknown words lead to
// its help text and not to an error.
inline std::unique_ptr<Command> DemoTree(Record& rec) {
  auto root = std::make_unique<Command>("demo", "Demo tree");
  root->PersistentOptions().Bool("verbose", 'v', false, "say more");
  // Hidden affects listings only; the option still parses on every command.
  root->PersistentOptions().String("secret", "", "not listed").Hidden();
  Command& run = root->AddCommand("run <job> [flags]", "Run a job");
  run.SetAliases({"r", "start"})
      .SetExample("  demo run build --retries 3\n  demo r test -n 2")
      .SetAction(Recorder(rec));
  // The backquotes are plain text here: the manual page prints them unchanged and shows the value
  // as int.
  run.Options().Int("retries", 'n', 1, "how many `times` to retry");
  run.Options().Float("ratio", 0.5, "share of the work");
  // A string list splits its value at commas, so "a,b" gives two tags, whereas item below keeps
  // "a,b" as one.
  run.Options().StringList("tag", 't', {}, "tags, comma separated");
  // A non-empty default shows that the first use replaces the list instead of adding to it.
  run.Options().StringList("label", {"a", "b"}, "labels");
  run.Options().StringArray("item", 'i', {}, "one item per occurrence");
  run.Options().String("mode", 'm', "fast", "run mode");
  run.Options().Bool("dry-run", false, "only print");
  // Starts out true, so turning it off takes --color=false: a bool does not consume the next word.
  run.Options().Bool("color", true, "colored output");
  run.Options().Float("big", 1234567, "a big number");
  root->AddCommand("topic", "A help topic");  // no action, no sub-commands
  root->AddCommand("secret-cmd", "A hidden command").SetHidden().SetAction(Recorder(rec));
  Command& group = root->AddCommand("group", "A group");
  // Persistent on the group, so leaf, fail and strict inherit it while run does not know it.
  group.PersistentOptions().Int("level", 'l', 0, "level for everything below");
  group.AddCommand("leaf <a>", "A leaf").SetArgs(ArgsRule::Exact(1)).SetAction(Recorder(rec));
  // Records the run like the others and then returns the error, for checks on how action errors
  // are reported.
  group.AddCommand("fail", "Always fails").SetAction(Recorder(rec, base::Fail("boom: it failed")));
  // A leaf with the None rule: any extra word is reported as an unknown command for this path.
  group.AddCommand("strict", "No words").SetArgs(ArgsRule::None()).SetAction(Recorder(rec));
  ApplyUsageOptions(*root);
  return root;
}

// Runs a tree, capturing both streams.
struct Outcome {
  base::Status status;
  std::string out;
  std::string err;
};

// Runs the tree once with both streams captured. The strings start empty and are filled after
// Execute has returned, when the streams hold all the output. The same tree can be run again, as
// option values return to their defaults for each run.
inline Outcome RunTree(Command& root, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Outcome o{root.Execute(args, out, err), "", ""};
  o.out = out.str();
  o.err = err.str();
  return o;
}

}  // namespace zumira::cli::command::testing
