// The command tree itself: declaration, navigation, option lookup and value access.
#include "cli/command/command.h"

#include <algorithm>

#include "base/strings.h"
#include "cli/command/completion.h"
#include "cli/command/std_streams.h"

namespace zumira::cli::command {

base::Status ArgsRule::Check(const Command& cmd, const std::vector<std::string>& args) const {
  const int n = static_cast<int>(args.size());
  auto fail = [](std::string msg) { return base::Fail(std::move(msg)); };
  switch (kind_) {
    case Kind::kAny: return base::Ok();
    case Kind::kNone:
      if (n > 0) {
        return fail("unknown command " + base::Quote(args[0]) + " for " + base::Quote(cmd.CommandPath()));
      }
      return base::Ok();
    case Kind::kExact:
      if (n != min_) {
        return fail("accepts " + std::to_string(min_) + " arg(s), received " + std::to_string(n));
      }
      return base::Ok();
    case Kind::kAtMost:
      if (n > max_) {
        return fail("accepts at most " + std::to_string(max_) + " arg(s), received " + std::to_string(n));
      }
      return base::Ok();
    case Kind::kAtLeast:
      if (n < min_) {
        return fail("requires at least " + std::to_string(min_) + " arg(s), only received " + std::to_string(n));
      }
      return base::Ok();
    case Kind::kRange:
      if (n < min_ || n > max_) {
        return fail("accepts between " + std::to_string(min_) + " and " + std::to_string(max_) + " arg(s), received " +
                    std::to_string(n));
      }
      return base::Ok();
  }
  return base::Ok();
}

Command::Command(std::string use, std::string short_text)
    : use_(std::move(use)), short_(std::move(short_text)), ctx_(base::Context::Background()) {}

Command::~Command() = default;

Command& Command::SetUse(std::string use) {
  use_ = std::move(use);
  return *this;
}
Command& Command::SetShort(std::string text) {
  short_ = std::move(text);
  return *this;
}
Command& Command::SetLong(std::string text) {
  long_ = std::move(text);
  return *this;
}
Command& Command::SetExample(std::string text) {
  example_ = std::move(text);
  return *this;
}
Command& Command::SetAliases(std::vector<std::string> aliases) {
  aliases_ = std::move(aliases);
  return *this;
}
Command& Command::SetHidden(bool hidden) {
  hidden_ = hidden;
  return *this;
}
Command& Command::SetAction(Action action) {
  action_ = std::move(action);
  return *this;
}
Command& Command::SetArgs(ArgsRule rule) {
  args_ = rule;
  return *this;
}

Command& Command::AddCommand(std::unique_ptr<Command> cmd) {
  cmd->parent_ = this;
  children_.push_back(std::move(cmd));
  return *children_.back();
}

Command& Command::AddCommand(std::string use, std::string short_text) {
  return AddCommand(std::make_unique<Command>(std::move(use), std::move(short_text)));
}

bool Command::RemoveCommand(std::string_view name) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c->Name() == name; });
  if (it == children_.end()) return false;
  if (it->get() == help_added_) help_added_ = nullptr;
  if (it->get() == completion_added_) completion_added_ = nullptr;
  children_.erase(it);
  return true;
}

void Command::SetHelpCommand(std::unique_ptr<Command> cmd) {
  if (help_added_) {
    Command* old = help_added_;
    help_added_ = nullptr;
    std::erase_if(children_, [&](const auto& c) { return c.get() == old; });
  }
  custom_help_ = std::move(cmd);
  help_mode_ = custom_help_ ? HelpMode::kCustom : HelpMode::kNone;
}

void Command::RestoreDefaultHelpCommand() {
  SetHelpCommand(nullptr);
  help_mode_ = HelpMode::kDefault;
}

void Command::SetCompletionCommandEnabled(bool enabled) {
  completion_enabled_ = enabled;
  if (!enabled && completion_added_) {
    Command* old = completion_added_;
    completion_added_ = nullptr;
    std::erase_if(children_, [&](const auto& c) { return c.get() == old; });
  }
}

void Command::InitHelpOption() {
  if (LookupOption("help")) return;
  std::string name = Name();
  char shorthand = LookupShortOption('h') ? kNoShort : 'h';
  options_.Bool("help", shorthand, false, "help for " + (name.empty() ? std::string("this command") : name))
      .MarkAutoHelp();
}

namespace {

void InitHelpOptions(Command& cmd) {
  cmd.InitHelpOption();
  for (const auto& c : cmd.Commands()) InitHelpOptions(*c);
}

}  // namespace

void Command::InitDefaults() {
  AddBuiltinCommands();
  InitHelpOptions(*this);
}

void Command::AddBuiltinCommands() {
  if (!help_added_ && HasSubCommands()) {
    if (help_mode_ == HelpMode::kCustom && custom_help_) {
      help_added_ = &AddCommand(std::move(custom_help_));
    } else if (help_mode_ == HelpMode::kDefault && !FindChild("help")) {
      help_added_ = &AddCommand(NewDefaultHelpCommand());
      help_added_->SetLong("Help provides help for any command in the application.\nSimply type " + Name() +
                           " help [path to command] for full details.");
    }
  }
  if (!completion_added_ && completion_enabled_ && HasSubCommands() && !FindChild("completion")) {
    completion_added_ = &AddCommand(NewCompletionCommand());
  }
}

void Command::ResetOptionsTree() {
  options_.ResetAll();
  persistent_.ResetAll();
  for (auto& c : children_) c->ResetOptionsTree();
}

std::string Command::Name() const { return use_.substr(0, use_.find(' ')); }

bool Command::HasAlias(std::string_view word) const {
  return std::find(aliases_.begin(), aliases_.end(), word) != aliases_.end();
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

const Command& Command::Root() const {
  const Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

std::string Command::CommandPath() const {
  if (parent_) return parent_->CommandPath() + " " + Name();
  return Name();
}

std::string Command::UseLine() const {
  if (parent_) return parent_->CommandPath() + " " + use_;
  return use_;
}

std::string Command::NameAndAliases() const {
  std::string out = Name();
  for (const auto& a : aliases_) out += ", " + a;
  return out;
}

std::vector<Command*> Command::SortedCommands() const {
  std::vector<Command*> out;
  for (const auto& c : children_) out.push_back(c.get());
  std::stable_sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

bool Command::IsAvailable() const {
  if (hidden_) return false;
  if (parent_ && parent_->help_added_ == this) return false;
  return Runnable() || HasAvailableSubCommands();
}

bool Command::HasAvailableSubCommands() const {
  return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->IsAvailable(); });
}

bool Command::IsAdditionalHelpTopic() const {
  if (Runnable() || hidden_) return false;
  return std::all_of(children_.begin(), children_.end(), [](const auto& c) { return c->IsAdditionalHelpTopic(); });
}

bool Command::HasHelpSubCommands() const {
  return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->IsAdditionalHelpTopic(); });
}

Command* Command::FindChild(std::string_view word) const {
  if (word.empty()) return nullptr;
  for (const auto& c : children_) {
    if (c->Name() == word || c->HasAlias(word)) return c.get();
  }
  return nullptr;
}

std::vector<const Option*> Command::LocalOptions() const {
  std::vector<const Option*> out;
  for (const auto& o : options_.all()) out.push_back(o.get());
  for (const auto& o : persistent_.all()) out.push_back(o.get());
  return out;
}

std::vector<const Option*> Command::InheritedOptions() const {
  std::vector<const Option*> out;
  auto taken = [&](const std::string& name) {
    if (options_.Lookup(name) || persistent_.Lookup(name)) return true;
    return std::any_of(out.begin(), out.end(), [&](const Option* o) { return o->name() == name; });
  };
  for (const Command* p = parent_; p; p = p->parent_) {
    for (const auto& o : p->persistent_.all()) {
      if (!taken(o->name())) out.push_back(o.get());
    }
  }
  return out;
}

Option* Command::LookupOption(std::string_view name) const {
  if (Option* o = options_.Lookup(name)) return o;
  if (Option* o = persistent_.Lookup(name)) return o;
  for (const Command* p = parent_; p; p = p->parent_) {
    if (Option* o = p->persistent_.Lookup(name)) return o;
  }
  return nullptr;
}

Option* Command::LookupShortOption(char shorthand) const {
  if (shorthand == kNoShort) return nullptr;
  if (Option* o = options_.LookupShort(shorthand)) return o;
  if (Option* o = persistent_.LookupShort(shorthand)) return o;
  for (const Command* p = parent_; p; p = p->parent_) {
    if (Option* o = p->persistent_.LookupShort(shorthand)) return o;
  }
  return nullptr;
}

bool Command::Changed(std::string_view name) const {
  const Option* o = LookupOption(name);
  return o && o->changed();
}

namespace {

std::string KindName(OptionKind k) {
  switch (k) {
    case OptionKind::kString: return "string";
    case OptionKind::kBool: return "bool";
    case OptionKind::kInt: return "int";
    case OptionKind::kFloat: return "float";
    case OptionKind::kStringList: return "strings";
    case OptionKind::kStringArray: return "stringArray";
  }
  return "";
}

base::Result<const Option*> Typed(const Command& cmd, std::string_view name, std::string_view want,
                                  std::initializer_list<OptionKind> kinds) {
  const Option* o = cmd.LookupOption(name);
  if (!o) return base::Fail("flag accessed but not defined: " + std::string(name));
  if (std::find(kinds.begin(), kinds.end(), o->kind()) == kinds.end()) {
    return base::Fail("trying to get " + std::string(want) + " value of flag of type " + KindName(o->kind()));
  }
  return o;
}

}  // namespace

base::Result<std::string> Command::GetString(std::string_view name) const {
  auto o = Typed(*this, name, "string", {OptionKind::kString});
  if (!o) return base::Fail(o.error());
  return (*o)->StringValue();
}

base::Result<bool> Command::GetBool(std::string_view name) const {
  auto o = Typed(*this, name, "bool", {OptionKind::kBool});
  if (!o) return base::Fail(o.error());
  return (*o)->BoolValue();
}

base::Result<int64_t> Command::GetInt(std::string_view name) const {
  auto o = Typed(*this, name, "int", {OptionKind::kInt});
  if (!o) return base::Fail(o.error());
  return (*o)->IntValue();
}

base::Result<double> Command::GetFloat(std::string_view name) const {
  auto o = Typed(*this, name, "float", {OptionKind::kFloat});
  if (!o) return base::Fail(o.error());
  return (*o)->FloatValue();
}

base::Result<std::vector<std::string>> Command::GetStrings(std::string_view name) const {
  auto o = Typed(*this, name, "strings", {OptionKind::kStringList, OptionKind::kStringArray});
  if (!o) return base::Fail(o.error());
  return (*o)->ListValue();
}

const base::Context& Command::Context() const { return Root().ctx_; }

std::ostream& Command::Out() const {
  const Command& r = Root();
  return r.out_ ? *r.out_ : StandardOut();
}

std::ostream& Command::Err() const {
  const Command& r = Root();
  return r.err_ ? *r.err_ : StandardErr();
}

void Command::SetOut(std::ostream& out) { Root().out_ = &out; }
void Command::SetErr(std::ostream& err) { Root().err_ = &err; }
void Command::SetContext(base::Context ctx) { Root().ctx_ = std::move(ctx); }

}  // namespace zumira::cli::command
