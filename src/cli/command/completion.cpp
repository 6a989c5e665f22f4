// Static completion scripts for bash, zsh and fish, generated from the command tree.
//
// Each script carries, for every command path of the tree ("zumira", "zumira order", ...):
// which words lead to which sub-command (names and aliases, hidden commands included), which
// words to offer as sub-commands (visible ones only), which options the command accepts (own and
// inherited, "--name" and "-x") and which of them take a value. At completion time the words
// typed so far are walked like the parser does: options and their values are skipped, the first
// other word of a level may name a sub-command, and once a positional word is seen no further
// sub-command is looked for.
#include "cli/command/completion.h"

#include <algorithm>
#include <functional>
#include <ostream>

#include "base/strings.h"

namespace zumira::cli::command {
namespace {

struct Level {
  std::string path;
  std::vector<std::pair<std::vector<std::string>, std::string>> children;  // words -> child path
  std::vector<std::pair<std::string, std::string>> offered;                // word, short text
  std::vector<const Option*> options;                                      // visible, by name
};

std::vector<Level> Collect(const Command& root) {
  std::vector<Level> out;
  std::function<void(const Command&)> walk = [&](const Command& cmd) {
    Level level;
    level.path = cmd.CommandPath();
    for (const auto& c : cmd.Commands()) {
      if (c->Name().empty()) continue;
      std::vector<std::string> words{c->Name()};
      words.insert(words.end(), c->Aliases().begin(), c->Aliases().end());
      level.children.emplace_back(words, c->CommandPath());
    }
    for (const Command* c : cmd.SortedCommands()) {
      if (c->Name().empty() || c->Hidden()) continue;
      level.offered.emplace_back(c->Name(), c->Short());
      for (const auto& a : c->Aliases()) level.offered.emplace_back(a, c->Short());
    }
    std::vector<const Option*> opts = cmd.LocalOptions();
    for (const Option* o : cmd.InheritedOptions()) opts.push_back(o);
    std::erase_if(opts, [](const Option* o) { return o->hidden(); });
    std::stable_sort(opts.begin(), opts.end(), [](const Option* a, const Option* b) { return a->name() < b->name(); });
    level.options = opts;
    out.push_back(std::move(level));
    for (const auto& c : cmd.Commands()) {
      if (!c->Name().empty()) walk(*c);  // an unnamed command is reachable by no word
    }
  };
  walk(root);
  return out;
}

// 'text' for bash and zsh.
std::string Sq(std::string_view s) { return "'" + base::ReplaceAll(s, "'", "'\\''") + "'"; }

// 'text' for fish, where \\ and \' are the escapes inside single quotes.
std::string FishSq(std::string_view s) {
  return "'" + base::ReplaceAll(base::ReplaceAll(s, "\\", "\\\\"), "'", "\\'") + "'";
}

// A shell identifier made from the program name.
std::string Ident(std::string_view name) {
  std::string out;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out += ok ? c : '_';
  }
  return out.empty() ? "cmd" : out;
}

std::string FirstLine(std::string_view s) { return std::string(s.substr(0, s.find('\n'))); }

std::vector<std::string> OptionWords(const Level& level, bool valued_only) {
  std::vector<std::string> out;
  for (const Option* o : level.options) {
    if (valued_only && !o->TakesValue()) continue;
    out.push_back("--" + o->name());
    if (o->shorthand() != kNoShort) out.push_back(std::string("-") + o->shorthand());
  }
  return out;
}

std::string SqList(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + Sq(w);
  return out;
}

// The parts bash and zsh share: the tables and the walk over the typed words.
std::string PosixTables(const std::vector<Level>& levels, const std::string& id) {
  std::string s;
  s += "# Sets __" + id + "_next to the command path that word $2 leads to from path $1 (or empty).\n";
  s += "__" + id + "_child()\n{\n    __" + id + "_next=''\n    case \"$1\" in\n";
  for (const Level& l : levels) {
    if (l.children.empty()) continue;
    s += "        " + Sq(l.path) + ")\n            case \"$2\" in\n";
    for (const auto& [words, child] : l.children) {
      std::string pat;
      for (const auto& w : words) {
        if (!pat.empty()) pat += '|';
        pat += Sq(w);
      }
      s.append("                ").append(pat).append(") __").append(id).append("_next=").append(Sq(child));
      s += " ;;\n";
    }
    s += "            esac\n            ;;\n";
  }
  s += "    esac\n}\n\n";
  s += "# Sets the words of path $1: __" + id + "_subs (sub-commands to offer), __" + id + "_opts (options)\n# and __" +
       id + "_valued (options that take a value).\n";
  s += "__" + id + "_level()\n{\n    __" + id + "_subs=()\n    __" + id + "_opts=()\n    __" + id +
       "_valued=()\n    case \"$1\" in\n";
  for (const Level& l : levels) {
    std::vector<std::string> subs;
    for (const auto& [w, _] : l.offered) subs.push_back(w);
    s += "        " + Sq(l.path) + ")\n";
    s += "            __" + id + "_subs=(" + SqList(subs) + ")\n";
    s += "            __" + id + "_opts=(" + SqList(OptionWords(l, false)) + ")\n";
    s += "            __" + id + "_valued=(" + SqList(OptionWords(l, true)) + ")\n";
    s += "            ;;\n";
  }
  s += "    esac\n}\n\n";
  s += "__" + id + "_takes_value()\n{\n    local f\n    for f in \"${__" + id +
       "_valued[@]}\"; do\n        [[ \"$f\" == \"$1\" ]] && return 0\n    done\n    return 1\n}\n\n";
  // The walk: sets cmdpath, skip (the word being completed is an option's value), positional
  // (a positional word was seen at this level) and dashdash ("--" was seen).
  s += "# Walks words $2.. (the words before the one being completed) from the root path $1.\n";
  s += "__" + id + "_walk()\n{\n";
  s += "    cmdpath=\"$1\"; shift\n";
  s += "    skip=0; positional=0; dashdash=0\n";
  s += "    __" + id + "_level \"$cmdpath\"\n";
  s += "    local word\n";
  s += "    for word in \"$@\"; do\n";
  s += "        if [[ \"$word\" == \"=\" ]]; then skip=1; continue; fi\n";
  s += "        if (( skip )); then skip=0; continue; fi\n";
  s += "        if (( dashdash )); then continue; fi\n";
  s += "        case \"$word\" in\n";
  s += "            --) dashdash=1 ;;\n";
  s += "            --*=*) ;;\n";
  s += "            --*|-?) if __" + id + "_takes_value \"$word\"; then skip=1; fi ;;\n";
  s += "            -*) ;;\n";
  s += "            *)\n";
  s += "                if (( positional == 0 )); then\n";
  s += "                    __" + id + "_child \"$cmdpath\" \"$word\"\n";
  s += "                    if [[ -n \"$__" + id + "_next\" ]]; then\n";
  s += "                        cmdpath=\"$__" + id + "_next\"\n";
  s += "                        __" + id + "_level \"$cmdpath\"\n";
  s += "                        continue\n";
  s += "                    fi\n";
  s += "                fi\n";
  s += "                positional=1 ;;\n";
  s += "        esac\n";
  s += "    done\n}\n\n";
  return s;
}

std::string BashScript(const Command& root, const std::vector<Level>& levels) {
  const std::string name = root.Name();
  const std::string id = Ident(name);
  std::string s = "# bash completion for " + name + "                          -*- shell-script -*-\n";
  s += "# Generated from the command tree by `" + name + " completion bash`. Load it with\n";
  s += "#   source <(" + name + " completion bash)\n\n";
  s += PosixTables(levels, id);
  s += "_" + id + "()\n{\n";
  s += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  s += "    local cmdpath skip positional dashdash\n";
  s += "    __" + id + "_walk " + Sq(name) + " \"${COMP_WORDS[@]:1:COMP_CWORD-1}\"\n";
  s += "    COMPREPLY=()\n";
  s += "    if [[ \"$cur\" == \"=\" ]]; then cur=''; fi\n";
  s += "    (( skip )) && return 0\n";
  s += "    local candidates=() c\n";
  s += "    if [[ \"$cur\" == -* ]] && (( ! dashdash )); then\n";
  s += "        candidates=(\"${__" + id + "_opts[@]}\")\n";
  s += "    elif (( ! positional && ! dashdash )); then\n";
  s += "        candidates=(\"${__" + id + "_subs[@]}\")\n";
  s += "    fi\n";
  s += "    for c in \"${candidates[@]}\"; do\n";
  s += "        [[ \"$c\" == \"$cur\"* ]] && COMPREPLY+=(\"$c\")\n";
  s += "    done\n";
  s += "    return 0\n}\n\n";
  s += "complete -o default -F _" + id + " " + Sq(name) + "\n";
  return s;
}

std::string ZshScript(const Command& root, const std::vector<Level>& levels) {
  const std::string name = root.Name();
  const std::string id = Ident(name);
  std::string s = "#compdef " + name + "\n";
  s += "# zsh completion for " + name + ". Generated from the command tree by `" + name +
       " completion zsh`.\n# Put it as _" + id + " in a directory of $fpath, or load it with\n";
  s += "#   source <(" + name + " completion zsh)\n\n";
  s += PosixTables(levels, id);
  s += "_" + id + "()\n{\n";
  s += "    local cur=\"${words[CURRENT]}\"\n";
  s += "    local cmdpath skip positional dashdash\n";
  s += "    __" + id + "_walk " + Sq(name) + " \"${(@)words[2,CURRENT-1]}\"\n";
  s += "    if (( skip )); then _files; return; fi\n";
  s += "    if [[ \"$cur\" == -* ]] && (( ! dashdash )); then\n";
  s += "        compadd -- \"${__" + id + "_opts[@]}\"\n";
  s += "    elif (( ! positional && ! dashdash && ${#__" + id + "_subs} > 0 )); then\n";
  s += "        compadd -- \"${__" + id + "_subs[@]}\"\n";
  s += "    else\n";
  s += "        _files\n";
  s += "    fi\n}\n\n";
  s += "if [ \"$funcstack[1]\" = \"_" + id + "\" ]; then\n    _" + id + " \"$@\"\nelse\n    compdef _" + id + " " +
       Sq(name) + "\nfi\n";
  return s;
}

std::string FishScript(const Command& root, const std::vector<Level>& levels) {
  const std::string name = root.Name();
  const std::string id = Ident(name);
  std::string s = "# fish completion for " + name + ". Generated from the command tree by `" + name +
                  " completion fish`.\n# Load it with\n#   " + name + " completion fish | source\n\n";
  // Child lookup.
  s += "function __" + id + "_child --argument-names cmdpath word\n";
  bool first = true;
  for (const Level& l : levels) {
    if (l.children.empty()) continue;
    s += std::string(first ? "    if" : "    else if") + " test \"$cmdpath\" = " + FishSq(l.path) + "\n";
    first = false;
    for (const auto& [words, child] : l.children) {
      std::string list;
      for (const auto& w : words) list += " " + FishSq(w);
      s += "        if contains -- \"$word\"" + list + "\n            echo " + FishSq(child) +
           "\n            return\n        end\n";
    }
  }
  if (!first) s += "    end\n";
  s += "end\n\n";
  // Options that take a value.
  s += "function __" + id + "_valued --argument-names cmdpath opt\n";
  for (const Level& l : levels) {
    std::vector<std::string> valued = OptionWords(l, true);
    if (valued.empty()) continue;
    std::string list;
    for (const auto& w : valued) list += " " + FishSq(w);
    s += "    if test \"$cmdpath\" = " + FishSq(l.path) + "\n        contains -- \"$opt\"" + list +
         "\n        return\n    end\n";
  }
  s += "    return 1\nend\n\n";
  // The walk: prints the command path, then 1 when a positional word was seen (else 0).
  s += "function __" + id + "_state\n";
  s += "    set -l tokens (commandline -opc)\n";
  s += "    set -e tokens[1]\n";
  s += "    set -l cmdpath " + FishSq(name) + "\n";
  s += "    set -l skip 0\n    set -l positional 0\n    set -l dashdash 0\n";
  s += "    for word in $tokens\n";
  s += "        if test $skip -eq 1\n            set skip 0\n            continue\n        end\n";
  s += "        if test $dashdash -eq 1\n            continue\n        end\n";
  s += "        if test \"$word\" = '--'\n            set dashdash 1\n            set positional 1\n"
       "            continue\n        end\n";
  s += "        if string match -q -- '--*=*' $word\n            continue\n        end\n";
  s += "        if string match -q -- '-*' $word\n";
  s += "            if __" + id + "_valued $cmdpath $word\n                set skip 1\n            end\n";
  s += "            continue\n        end\n";
  s += "        if test $positional -eq 0\n";
  s += "            set -l next (__" + id + "_child $cmdpath $word)\n";
  s += "            if test -n \"$next\"\n                set cmdpath $next\n                continue\n"
       "            end\n        end\n";
  s += "        set positional 1\n";
  s += "    end\n";
  s += "    echo $cmdpath\n    echo $positional\nend\n\n";
  s += "# True when the words typed so far lead to command path $argv[1] (and, for sub-commands, no\n"
       "# positional word was given there yet).\n";
  s += "function __" + id + "_at_subs --argument-names want\n";
  s += "    set -l st (__" + id + "_state)\n    test \"$st[1]\" = \"$want\" -a \"$st[2]\" = 0\nend\n\n";
  s += "function __" + id + "_at --argument-names want\n";
  s += "    set -l st (__" + id + "_state)\n    test \"$st[1]\" = \"$want\"\nend\n\n";
  s += "complete -c " + FishSq(name) + " -e\n";
  for (const Level& l : levels) {
    std::string cond_subs = FishSq("__" + id + "_at_subs " + FishSq(l.path));
    std::string cond = FishSq("__" + id + "_at " + FishSq(l.path));
    for (const auto& [word, help] : l.offered) {
      // The -a text is expanded by fish, so the word is quoted once more ("?" is no wildcard).
      s += "complete -c " + FishSq(name) + " -f -n " + cond_subs + " -a " + FishSq(FishSq(word)) + " -d " +
           FishSq(FirstLine(help)) + "\n";
    }
    for (const Option* o : l.options) {
      s += "complete -c " + FishSq(name) + " -n " + cond;
      if (o->shorthand() != kNoShort) s += " -s " + FishSq(std::string(1, o->shorthand()));
      s += " -l " + FishSq(o->name());
      if (o->TakesValue()) s += " -r";
      s += " -d " + FishSq(FirstLine(o->help())) + "\n";
    }
  }
  return s;
}

}  // namespace

std::string CompletionScript(const Command& root, Shell shell) {
  std::vector<Level> levels = Collect(root);
  switch (shell) {
    case Shell::kBash: return BashScript(root, levels);
    case Shell::kZsh: return ZshScript(root, levels);
    case Shell::kFish: return FishScript(root, levels);
  }
  return "";
}

std::unique_ptr<Command> NewCompletionCommand() {
  auto completion =
      std::make_unique<Command>("completion", "Generate the autocompletion script for the specified shell");
  completion->SetHidden();
  struct Entry {
    const char* name;
    Shell shell;
  };
  for (Entry e : {Entry{"bash", Shell::kBash}, Entry{"zsh", Shell::kZsh}, Entry{"fish", Shell::kFish}}) {
    Command& sub = completion->AddCommand(e.name, std::string("Generate the autocompletion script for ") + e.name);
    sub.SetArgs(ArgsRule::None());
    Shell shell = e.shell;
    sub.SetAction([shell](Command& cmd, const std::vector<std::string>&) -> base::Status {
      cmd.Root().InitDefaults();
      cmd.Out() << CompletionScript(cmd.Root(), shell);
      return base::Ok();
    });
  }
  return completion;
}

}  // namespace zumira::cli::command
