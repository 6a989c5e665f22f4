// Usage and help texts, the [options] marker of usage lines, and the built-in help command.
//
// Usage text layout (each section only when it has content,
// sections separated by one empty line, the whole ending in a line break):
//
//   Usage:
//     <parent path> <use text>                 (a command with an action)
//     <command path> [command]                 (a command with visible sub-commands)
//
//   Aliases:
//     <name>, <alias>, ...
//
//   Examples:
//   <example text>
//
//   Available Commands:
//     <name padded to max(11, longest sibling name)> <short text>   (sorted by name)
//
//   Options:
//   <own options, two-column listing>
//
//   Global Options:
//   <inherited options, two-column listing>
//
//   Additional help topics:
//     <command path padded likewise> <short text>
//
//   Use "<command path> [command] --help" for more information about a command.
#include <algorithm>

#include "base/strings.h"
#include "cli/command/command.h"

namespace zumira::cli::command {
namespace {

bool IsSpaceRune(std::string_view s, size_t i, size_t& len) {
  base::DecodeRune(s, i, len);
  return base::IsBlank(s.substr(i, len)) && len > 0;
}

// Drops white space (Unicode's included) at the end.
std::string TrimRight(std::string_view s) {
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    bool space = IsSpaceRune(s, i, len);
    i += len;
    if (!space) end = i;
  }
  return std::string(s.substr(0, end));
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    size_t len = 1;
    base::DecodeRune(s, i, len);
    i += len;
  }
  return n;
}

std::string RightPad(const std::string& s, size_t width) {
  size_t n = RuneCount(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}

constexpr size_t kMinNamePadding = 11;

// The width of the name column among cmd's siblings (all of them, hidden ones included).
size_t NamePadding(const Command& cmd) {
  size_t w = kMinNamePadding;
  if (const Command* p = cmd.Parent()) {
    for (const auto& c : p->Commands()) w = std::max(w, RuneCount(c->Name()));
  }
  return w;
}

size_t CommandPathPadding(const Command& cmd) {
  size_t w = kMinNamePadding;
  if (const Command* p = cmd.Parent()) {
    for (const auto& c : p->Commands()) w = std::max(w, RuneCount(c->CommandPath()));
  }
  return w;
}

bool AnyVisible(const std::vector<const Option*>& options) {
  return std::any_of(options.begin(), options.end(), [](const Option* o) { return !o->hidden(); });
}

}  // namespace

std::string Command::UsageString() const {
  std::string out = "Usage:";
  const bool subs = HasAvailableSubCommands();
  if (Runnable()) out += "\n  " + UseLine();
  if (subs) out += "\n  " + CommandPath() + " [command]";
  if (!aliases_.empty()) out += "\n\nAliases:\n  " + NameAndAliases();
  if (!example_.empty()) out += "\n\nExamples:\n" + example_;
  if (subs) {
    out += "\n\nAvailable Commands:";
    for (const Command* c : SortedCommands()) {
      if (c->IsAvailable() || c->Name() == "help") {
        out += "\n  " + RightPad(c->Name(), NamePadding(*c)) + " " + c->Short();
      }
    }
  }
  if (auto local = LocalOptions(); AnyVisible(local)) {
    out += "\n\nOptions:\n" + TrimRight(OptionUsages(local));
  }
  if (auto inherited = InheritedOptions(); AnyVisible(inherited)) {
    out += "\n\nGlobal Options:\n" + TrimRight(OptionUsages(inherited));
  }
  if (HasHelpSubCommands()) {
    out += "\n\nAdditional help topics:";
    for (const Command* c : SortedCommands()) {
      if (c->IsAdditionalHelpTopic()) {
        out += "\n  " + RightPad(c->CommandPath(), CommandPathPadding(*c)) + " " + c->Short();
      }
    }
  }
  if (subs) out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  return out + "\n";
}

std::string Command::HelpString() const {
  std::string out;
  std::string text = TrimRight(long_.empty() ? short_ : long_);
  if (!text.empty()) out += text + "\n\n";
  if (Runnable() || HasSubCommands()) out += UsageString();
  return out;
}

void ApplyUsageOptions(Command& cmd) {
  std::string use = base::ReplaceAll(cmd.Use(), "[flags]", "[options]");
  bool own = false;
  for (const Option* o : cmd.LocalOptions()) {
    if (!o->hidden() && !o->AutoHelp()) own = true;
  }
  if (own && use.find("[options]") == std::string::npos) use = base::Trim(use) + " [options]";
  cmd.SetUse(std::move(use));
  for (const auto& c : cmd.Commands()) ApplyUsageOptions(*c);
}

std::unique_ptr<Command> NewDefaultHelpCommand() {
  auto help = std::make_unique<Command>("help [command]", "Help about any command");
  help->SetAction([](Command& self, const std::vector<std::string>& args) -> base::Status {
    Command& root = self.Root();
    // The command the words name, as the parser would find it.
    Command* target = &root;
    bool unknown = false;
    for (const auto& word : args) {
      if (!word.empty() && word[0] == '-') continue;
      Command* next = target->FindChild(word);
      if (!next) {
        unknown = target == &root && root.Args().kind() == ArgsRule::Kind::kNone;
        break;
      }
      target = next;
    }
    if (unknown) {
      std::string topics;
      for (const auto& w : args) topics += (topics.empty() ? "`" : " `") + w + "`";
      self.Err() << "Unknown help topic [" << topics << "]\n" << root.UsageString();
      return base::Ok();
    }
    target->InitHelpOption();
    self.Out() << target->HelpString();
    return base::Ok();
  });
  return help;
}

}  // namespace zumira::cli::command
