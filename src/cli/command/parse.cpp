// Running the tree over the command-line words: finding the command, parsing its options,
// checking its arguments and required options, calling its action, printing failures.
#include <algorithm>
#include <ostream>

#include "base/sanitize.h"
#include "base/strings.h"
#include "cli/command/command.h"

namespace zumira::cli::command {

namespace {

// Go's %q for a single byte: 'x', '\'' ...
std::string QuoteChar(char c) {
  auto u = static_cast<unsigned char>(c);
  std::string out = "'";
  if (c == '\'' || c == '\\') {
    out += '\\';
    out += c;
  } else if (u >= 0x20 && u < 0x7f) {
    out += c;
  } else if (u >= 0xa0) {
    base::AppendRune(out, u);  // Go quotes the byte as the rune of that value
  } else {
    static const char* hex = "0123456789abcdef";
    out += "\\x";
    out += hex[u >> 4];
    out += hex[u & 15];
  }
  return out + "'";
}

// Whether the word at args[i] is an option that consumes the following word as its value, for
// skipping over options while looking for sub-command names. An unknown option is assumed to
// take a value (it may be an option of a sub-command named further on).
bool ConsumesNext(const Command& cmd, std::string_view s) {
  if (s.size() > 2 && s[0] == '-' && s[1] == '-') {
    if (s.find('=') != std::string_view::npos) return false;
    const Option* o = cmd.LookupOption(s.substr(2));
    return !o || o->TakesValue();
  }
  // A cluster of short forms: bool ones may be followed by one that takes the next word.
  std::string_view sh = s.substr(1);
  if (sh.size() == 1) {
    const Option* o = cmd.LookupShortOption(sh[0]);
    return !o || o->TakesValue();
  }
  for (size_t k = 0; k < sh.size(); ++k) {
    const Option* o = cmd.LookupShortOption(sh[k]);
    if (!o) return false;
    if (o->TakesValue()) return k + 1 == sh.size();
    if (k + 1 < sh.size() && sh[k + 1] == '=') return false;
  }
  return false;
}

// The index of the first word that is not an option (nor an option's value), or npos. "--" ends
// the search: words after it are never sub-command names.
size_t FirstWord(const Command& cmd, const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") return std::string::npos;
    if (!s.empty() && s[0] == '-') {
      if (s.size() > 1 && ConsumesNext(cmd, s)) ++i;
      continue;
    }
    if (s.empty()) continue;
    return i;
  }
  return std::string::npos;
}

base::Error InvalidValue(const Option& o, std::string_view value, const base::Error& why) {
  return base::Error(
      "invalid argument " + base::Quote(value) + " for " + base::Quote(o.DisplayName()) + " flag: " + why.message(),
      {why});
}

}  // namespace

// Runs one command line; a friend of Command.
struct Runner {
  Command& root;

  // Descends from the root along the first non-option word of each level that names a
  // sub-command, removing those words. Each command passed gets its help option, which the
  // search for the next word needs (-h takes no value).
  Command* Find(std::vector<std::string>& args) {
    Command* cmd = &root;
    while (true) {
      cmd->InitHelpOption();
      size_t i = FirstWord(*cmd, args);
      if (i == std::string::npos) break;
      Command* next = cmd->FindChild(args[i]);
      if (!next) break;
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      cmd = next;
    }
    return cmd;
  }

  // Sets the options of cmd from args and returns the positional words.
  static base::Result<std::vector<std::string>> ParseOptions(Command& cmd, const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& s = args[i];
      if (s.size() < 2 || s[0] != '-') {
        positional.push_back(s);
        continue;
      }
      if (s == "--") {
        positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
        break;
      }
      if (s[1] == '-') {
        std::string_view body = std::string_view(s).substr(2);
        if (body[0] == '-' || body[0] == '=') return base::Fail("bad flag syntax: " + s);
        size_t eq = body.find('=');
        std::string_view name = body.substr(0, eq);
        Option* o = cmd.LookupOption(name);
        if (!o) return base::Fail("unknown flag: --" + std::string(name));
        std::string value;
        if (eq != std::string_view::npos) {
          value = std::string(body.substr(eq + 1));
        } else if (!o->TakesValue()) {
          value = "true";
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return base::Fail("flag needs an argument: " + s);
        }
        if (auto st = o->Set(value); !st) return base::Fail(InvalidValue(*o, value, st.error()));
        continue;
      }
      std::string_view sh = std::string_view(s).substr(1);
      while (!sh.empty()) {
        char c = sh[0];
        Option* o = cmd.LookupShortOption(c);
        if (!o) return base::Fail("unknown shorthand flag: " + QuoteChar(c) + " in -" + std::string(sh));
        std::string value;
        if (sh.size() > 1 && sh[1] == '=') {  // -p=value
          value = std::string(sh.substr(2));
          sh = {};
        } else if (!o->TakesValue()) {  // -c, or a cluster of such: -cv
          value = "true";
          sh.remove_prefix(1);
        } else if (sh.size() > 1) {  // -pvalue
          value = std::string(sh.substr(1));
          sh = {};
        } else if (i + 1 < args.size()) {  // -p value
          value = args[++i];
          sh = {};
        } else {
          return base::Fail("flag needs an argument: " + QuoteChar(c) + " in -" + std::string(sh));
        }
        if (auto st = o->Set(value); !st) return base::Fail(InvalidValue(*o, value, st.error()));
      }
    }
    return positional;
  }

  static base::Status CheckRequired(const Command& cmd) {
    std::vector<const Option*> all = cmd.LocalOptions();
    for (const Option* o : cmd.InheritedOptions()) all.push_back(o);
    // In name order, as the options are listed ("lat", "lng", "product").
    std::stable_sort(all.begin(), all.end(), [](const Option* a, const Option* b) { return a->name() < b->name(); });
    std::vector<std::string> missing;
    for (const Option* o : all) {
      if (o->required() && !o->changed()) missing.push_back(o->name());
    }
    if (missing.empty()) return base::Ok();
    return base::Fail("required flag(s) \"" + base::JoinStrings(missing, "\", \"") + "\" not set");
  }

  base::Status Run(const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv;
    Command* cmd = Find(args);

    // A word naming no sub-command where none is accepted: report it with a pointer to --help.
    if (cmd->Args().kind() == ArgsRule::Kind::kNone && cmd->HasSubCommands()) {
      if (size_t i = FirstWord(*cmd, args); i != std::string::npos) {
        auto detail = std::make_shared<UnknownCommandDetail>();
        detail->word = args[i];
        detail->command_path = cmd->CommandPath();
        base::Error e("unknown command " + base::Quote(args[i]) + " for " + base::Quote(cmd->CommandPath()), {},
                      detail);
        root.Err() << "Error: " << base::StripControls(e.message()) << "\n"
                   << "Run '" << cmd->CommandPath() << " --help' for usage.\n";
        return base::Fail(e);
      }
    }

    base::Status st = Execute(*cmd, args);
    if (!st) {
      // Error texts may quote servers and files: no control sequence of theirs reaches the terminal.
      root.Err() << "Error: " << base::StripControls(st.error().message()) << "\n" << cmd->UsageString() << "\n";
    }
    return st;
  }

  static base::Status Execute(Command& cmd, const std::vector<std::string>& args) {
    auto positional = ParseOptions(cmd, args);
    if (!positional) return base::Fail(positional.error());
    const Option* help = cmd.LookupOption("help");
    if ((help && help->kind() == OptionKind::kBool && help->BoolValue()) || !cmd.Runnable()) {
      cmd.Out() << cmd.HelpString();
      return base::Ok();
    }
    if (auto st = cmd.Args().Check(cmd, *positional); !st) return st;
    if (auto st = CheckRequired(cmd); !st) return st;
    return cmd.action_(cmd, *positional);
  }
};

base::Status Command::Execute(const std::vector<std::string>& args) {
  AddBuiltinCommands();
  ResetOptionsTree();
  return Runner{*this}.Run(args);
}

base::Status Command::Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  SetOut(out);
  SetErr(err);
  return Execute(args);
}

base::Status Command::Execute(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return Execute(args);
}

}  // namespace zumira::cli::command
