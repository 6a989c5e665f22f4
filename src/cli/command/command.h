// The command tree: a generic command-line parser layer (nested sub-commands with aliases,
// options with one-letter short forms, options inherited by sub-commands, argument-count rules,
// required options, automatic -h/--help, usage text, shell completion scripts). It knows no
// command of the program; the root command (cli/root.cpp) declares them.
//
//   Command root("zumira", "short text");
//   root.PersistentOptions().String("config", "", "配置文件路径");
//   Command& store = root.AddCommand("store <纬度> <经度> [门店名]", "查询附近门店");
//   store.SetArgs(ArgsRule::Range(2, 3)).SetAction([](Command& cmd, const auto& args) {...});
//   ApplyUsageOptions(root);
//   base::Status st = root.Execute(args, std::cout, std::cerr);
//
// Running: Execute finds the command named by the leading words, parses its options (anywhere
// among the words; "--" ends them), then in this order: -h/--help prints the help text; a group
// command (no action) prints its help text; the argument-count rule; the required options; the
// action. Every failure is printed on the error stream as "Error: <message>", followed by the
// failing command's usage text and an empty line, except a word that names no sub-command of a
// command whose rule is None, which is followed by "Run '<path> --help' for usage." instead.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "cli/command/options.h"

namespace zumira::cli::command {

class Command;

// What a runnable command does: the command that runs (for its options, context and streams) and
// its positional words.
using Action = std::function<base::Status(Command&, const std::vector<std::string>& args)>;

// How many positional words a command accepts.
class ArgsRule {
 public:
  enum class Kind { kAny, kNone, kExact, kAtMost, kAtLeast, kRange };

  static ArgsRule Any() { return {Kind::kAny, 0, 0}; }
  // No words. On a command that has sub-commands, a word that names none of them is an unknown
  // command ("unknown command "x" for "zumira"", then "Run 'zumira --help' for usage.").
  static ArgsRule None() { return {Kind::kNone, 0, 0}; }
  static ArgsRule Exact(int n) { return {Kind::kExact, n, n}; }
  static ArgsRule AtMost(int n) { return {Kind::kAtMost, 0, n}; }
  static ArgsRule AtLeast(int n) { return {Kind::kAtLeast, n, 0}; }
  static ArgsRule Range(int min, int max) { return {Kind::kRange, min, max}; }

  Kind kind() const { return kind_; }
  int min() const { return min_; }
  int max() const { return max_; }

  // The rule's failure:
  //   accepts %d arg(s), received %d             (Exact)
  //   accepts at most %d arg(s), received %d     (AtMost)
  //   accepts between %d and %d arg(s), received %d   (Range)
  //   requires at least %d arg(s), only received %d   (AtLeast)
  //   unknown command "x" for "<path>"           (None)
  base::Status Check(const Command& cmd, const std::vector<std::string>& args) const;

 private:
  ArgsRule(Kind k, int min, int max) : kind_(k), min_(min), max_(max) {}
  Kind kind_;
  int min_;
  int max_;
};

// The error detail of an unknown command (a word that names no sub-command where the rule is
// None); the runner prints "Run '<path> --help' for usage." after it instead of the usage text.
struct UnknownCommandDetail : base::ErrorDetail {
  std::string word;
  std::string command_path;
};

class Command {
 public:
  // use: "store <纬度> <经度> [门店名]"; the first word is the command's name.
  explicit Command(std::string use, std::string short_text = "");
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // ---- Declaration (chainable) ----
  Command& SetUse(std::string use);
  Command& SetShort(std::string text);
  Command& SetLong(std::string text);     // shown by -h instead of the short text when set
  Command& SetExample(std::string text);  // the "Examples:" section, printed as given
  Command& SetAliases(std::vector<std::string> aliases);
  Command& SetHidden(bool hidden = true);  // left out of listings and completion, still runs
  Command& SetAction(Action action);       // no action: a group command
  Command& SetArgs(ArgsRule rule);         // default: Any

  // Adds a sub-command and returns it. Sub-commands are looked up in registration order and
  // listed sorted by name.
  Command& AddCommand(std::unique_ptr<Command> cmd);
  Command& AddCommand(std::string use, std::string short_text = "");
  // Removes the first sub-command with this name; false when there is none.
  bool RemoveCommand(std::string_view name);

  // Options of this command only; and options of this command that every sub-command (at any
  // depth) accepts too ("Global Options:" in the sub-commands' usage).
  OptionSet& Options() { return options_; }
  OptionSet& PersistentOptions() { return persistent_; }
  const OptionSet& Options() const { return options_; }
  const OptionSet& PersistentOptions() const { return persistent_; }

  // ---- Built-in sub-commands of a root that has sub-commands (added when it runs) ----
  // The help command, "help [command]" ("Help about any command"). Replace it (for example by an
  // empty hidden Command("") so that an own "help" sub-command is found and the built-in one is
  // never listed) or remove it with nullptr.
  void SetHelpCommand(std::unique_ptr<Command> cmd);
  void RestoreDefaultHelpCommand();
  // The hidden "completion bash|zsh|fish" command (on by default; a sub-command of one's own
  // named "completion" takes its place).
  void SetCompletionCommandEnabled(bool enabled);
  // Adds the help and completion sub-commands on the root, and the -h/--help option ("help for
  // <name>") on every command that has no "help" option. Call it before rendering usage text,
  // completion scripts or a manual page of the whole tree. Execute adds the built-in commands and
  // only the help options of the commands it passes through on the way to the one that runs.
  void InitDefaults();
  // The -h/--help option of this command alone, when it has no "help" option yet.
  void InitHelpOption();

  // ---- Queries ----
  std::string Name() const;  // the first word of the use text
  const std::string& Use() const { return use_; }
  const std::string& Short() const { return short_; }
  const std::string& Long() const { return long_; }
  const std::string& Example() const { return example_; }
  const std::vector<std::string>& Aliases() const { return aliases_; }
  bool Hidden() const { return hidden_; }
  const ArgsRule& Args() const { return args_; }
  bool Runnable() const { return static_cast<bool>(action_); }
  bool HasAlias(std::string_view word) const;
  Command* Parent() const { return parent_; }
  Command& Root();
  const Command& Root() const;
  // "zumira order create": the names from the root down.
  std::string CommandPath() const;
  // The usage line: the parent's command path and the use text ("zumira order create <deptId>").
  std::string UseLine() const;
  // "help, h, ?"
  std::string NameAndAliases() const;
  // Sub-commands in registration order, and sorted by name.
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
  std::vector<Command*> SortedCommands() const;
  bool HasSubCommands() const { return !children_.empty(); }
  // Listed under "Available Commands:": not hidden, not the built-in help command, and runnable
  // or a group with such sub-commands.
  bool IsAvailable() const;
  bool HasAvailableSubCommands() const;
  // Listed under "Additional help topics:": not hidden, not runnable, no available sub-commands.
  bool IsAdditionalHelpTopic() const;
  bool HasHelpSubCommands() const;
  // The sub-command with this name or alias.
  Command* FindChild(std::string_view word) const;

  // ---- Options as seen by the command: its own and those inherited from its ancestors ----
  // Its own options and own persistent options, in that order ("Options:").
  std::vector<const Option*> LocalOptions() const;
  // Persistent options of the ancestors not hidden by an own one, nearest first ("Global Options:").
  std::vector<const Option*> InheritedOptions() const;
  // Own first, then inherited.
  Option* LookupOption(std::string_view name) const;
  Option* LookupShortOption(char shorthand) const;

  // ---- Reading parsed values in an action ----
  // True when the option was given on the command line.
  bool Changed(std::string_view name) const;
  // Fail with "flag accessed but not defined: x" or
  // "trying to get string value of flag of type bool".
  base::Result<std::string> GetString(std::string_view name) const;
  base::Result<bool> GetBool(std::string_view name) const;
  base::Result<int64_t> GetInt(std::string_view name) const;
  base::Result<double> GetFloat(std::string_view name) const;
  base::Result<std::vector<std::string>> GetStrings(std::string_view name) const;  // list kinds

  // ---- Run-time, shared by the whole tree (kept on the root) ----
  const base::Context& Context() const;
  std::ostream& Out() const;
  std::ostream& Err() const;
  void SetOut(std::ostream& out);
  void SetErr(std::ostream& err);
  void SetContext(base::Context ctx);

  // ---- Text ----
  // The usage text (see usage.cpp for the layout), ending in a line break.
  std::string UsageString() const;
  // The help text: the long (else short) text, an empty line, then the usage text.
  std::string HelpString() const;

  // ---- Running (on the root) ----
  // Runs the tree over the words after the program name; streams default to std::cout and
  // std::cerr, the context to a background context. Returns the error of the command that ran
  // (or of parsing), already printed on the error stream. Option values are reset to their
  // defaults first, so a tree can run several times.
  base::Status Execute(const std::vector<std::string>& args);
  base::Status Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
  base::Status Execute(int argc, char** argv);  // skips argv[0]

 private:
  friend struct Runner;

  Command* HelpCommandAdded() const { return help_added_; }
  void AddBuiltinCommands();
  void ResetOptionsTree();

  std::string use_;
  std::string short_;
  std::string long_;
  std::string example_;
  std::vector<std::string> aliases_;
  bool hidden_ = false;
  Action action_;
  ArgsRule args_ = ArgsRule::Any();
  OptionSet options_;
  OptionSet persistent_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;

  // Root only.
  enum class HelpMode { kDefault, kCustom, kNone };
  HelpMode help_mode_ = HelpMode::kDefault;
  std::unique_ptr<Command> custom_help_;  // the replacement, until added
  Command* help_added_ = nullptr;         // the help command currently among the children
  bool completion_enabled_ = true;
  Command* completion_added_ = nullptr;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  base::Context ctx_;
};

// applyUsageOptions, over cmd and every command below it: "[flags]" in a use
// text becomes "[options]", and a command with at least one visible option of its own (own or own
// persistent, the automatic help option not counted) whose use text lacks "[options]" gets
// " [options]" after its trimmed use text. Call it once the tree is complete.
void ApplyUsageOptions(Command& cmd);

// The built-in "help [command]" command.
std::unique_ptr<Command> NewDefaultHelpCommand();

}  // namespace zumira::cli::command
