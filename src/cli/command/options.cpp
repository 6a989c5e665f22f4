/*
 * Keeps a command's options from declaration through parsing to the usage listing. An OptionSet
 * owns the Option objects, and its typed declaring calls go through Add, which checks the names,
 * and then store a default that is also the starting value. Parsing finds an option by long name
 * or short form and feeds it one text per occurrence; the changed flag tells a given value from a
 * default and decides whether a list is replaced or extended. Resetting restores the defaults, so
 * it has to come before the same options are parsed again. The listing reads only declarations and
 * defaults, never parsed values.
 */
#include "cli/command/options.h"

#include <algorithm>
#include <stdexcept>

#include "base/strings.h"
#include "cli/command/strconv.h"

namespace zumira::cli::command {

Option::Option(OptionKind kind, std::string name, char shorthand, std::string help)
    : kind_(kind), name_(std::move(name)), shorthand_(shorthand), help_(std::move(help)) {}

// Only records the mark. The parser tests it against changed() once all words are read, so a
// default value does not satisfy it.
Option& Option::Required(bool on) {
  required_ = on;
  return *this;
}

// Affects listings only: lookups still find the option, so it can be set when typed.
Option& Option::Hidden(bool on) {
  hidden_ = on;
  return *this;
}

// Each conversion finishes before any member is written, so a failing text returns its error with
// the earlier value, list and changed flag intact.
base::Status Option::Set(std::string_view text) {
  switch (kind_) {
    case OptionKind::kString: s_ = std::string(text); break;
    case OptionKind::kBool: {
      auto v = ParseBoolText(text);
      if (!v) return base::Fail(v.error());
      b_ = *v;
      break;
    }
    case OptionKind::kInt: {
      auto v = ParseIntText(text);
      if (!v) return base::Fail(v.error());
      i_ = *v;
      break;
    }
    case OptionKind::kFloat: {
      auto v = ParseFloatText(text);
      if (!v) return base::Fail(v.error());
      f_ = *v;
      break;
    }
    case OptionKind::kStringList: {
      // Parsed into a separate record first, so that a malformed text cannot clear the list or
      // leave it half extended.
      auto v = ReadCSVRecord(text);
      if (!v) return base::Fail(v.error());
      // The first occurrence replaces the default; later ones append.
      if (!changed_) list_.clear();
      list_.insert(list_.end(), v->begin(), v->end());
      break;
    }
    case OptionKind::kStringArray:
      // Same replacement rule as above, but without splitting: with default [x], setting "a,b" and
      // then "c" gives the two entries "a,b" and "c".
      if (!changed_) list_.clear();
      list_.emplace_back(text);
      break;
  }
  // Must come after the switch, since the list cases use the old flag to recognise the first
  // occurrence.
  changed_ = true;
  return base::Ok();
}

// Clearing the flag matters as much as restoring the values: with it left set, the next list
// occurrence would append to the default instead of replacing it.
void Option::Reset() {
  changed_ = false;
  s_ = s_def_;
  b_ = b_def_;
  i_ = i_def_;
  f_ = f_def_;
  list_ = list_def_;
}

std::string Option::TypeWord() const {
  switch (kind_) {
    case OptionKind::kString: return "string";
    case OptionKind::kBool: return "";
    case OptionKind::kInt: return "int";
    case OptionKind::kFloat: return "float";
    case OptionKind::kStringList: return "strings";
    case OptionKind::kStringArray: return "stringArray";
  }
  return "";
}

// Built from the declared default, not the current value, so usage printed after a partly parsed
// command line still shows the right defaults.
std::string Option::DefaultText() const {
  switch (kind_) {
    case OptionKind::kString: return s_def_;
    case OptionKind::kBool: return b_def_ ? "true" : "false";
    case OptionKind::kInt: return std::to_string(i_def_);
    case OptionKind::kFloat: return FormatFloatText(f_def_);
    case OptionKind::kStringList:
    case OptionKind::kStringArray: return "[" + WriteCSVRecord(list_def_) + "]";
  }
  return "";
}

bool Option::DefaultIsZero() const {
  switch (kind_) {
    case OptionKind::kString: return s_def_.empty();
    case OptionKind::kBool: return !b_def_;
    case OptionKind::kInt: return i_def_ == 0;
    // Decided on the formatted text, so the default is left out exactly when it would be displayed
    // as 0.
    case OptionKind::kFloat: return DefaultText() == "0";
    case OptionKind::kStringList:
    case OptionKind::kStringArray: return list_def_.empty();
  }
  return true;
}

std::string Option::DisplayName() const {
  if (shorthand_ != kNoShort) return std::string("-") + shorthand_ + ", --" + name_;
  return "--" + name_;
}

// All checks come before the insertion, so a throw leaves the set unchanged. Each option is a
// separate heap object, which keeps the returned reference valid while the vector grows.
Option& OptionSet::Add(OptionKind kind, std::string name, char shorthand, std::string help) {
  // The parser could never match such names: it cuts a word at the first '=' and rejects a third
  // dash as bad syntax.
  if (name.empty() || name[0] == '-' || name.find('=') != std::string::npos) {
    throw std::invalid_argument("bad option name: \"" + name + "\"");
  }
  if (Lookup(name)) throw std::invalid_argument("option redefined: " + name);
  if (shorthand != kNoShort) {
    // In a word such as -p=value the '=' separates the value, and "--" introduces a long name, so
    // neither character can serve as a short form.
    if (shorthand == '-' || shorthand == '=') {
      throw std::invalid_argument(std::string("bad short form for --") + name);
    }
    if (LookupShort(shorthand)) {
      throw std::invalid_argument(std::string("short form -") + shorthand + " of --" + name + " already used");
    }
  }
  options_.push_back(std::make_unique<Option>(kind, std::move(name), shorthand, std::move(help)));
  return *options_.back();
}

Option& OptionSet::String(std::string name, char shorthand, std::string def, std::string help) {
  Option& o = Add(OptionKind::kString, std::move(name), shorthand, std::move(help));
  o.SetStringDefault(std::move(def));
  return o;
}
Option& OptionSet::String(std::string name, std::string def, std::string help) {
  return String(std::move(name), kNoShort, std::move(def), std::move(help));
}

Option& OptionSet::Bool(std::string name, char shorthand, bool def, std::string help) {
  Option& o = Add(OptionKind::kBool, std::move(name), shorthand, std::move(help));
  o.SetBoolDefault(def);
  return o;
}
Option& OptionSet::Bool(std::string name, bool def, std::string help) {
  return Bool(std::move(name), kNoShort, def, std::move(help));
}

Option& OptionSet::Int(std::string name, char shorthand, int64_t def, std::string help) {
  Option& o = Add(OptionKind::kInt, std::move(name), shorthand, std::move(help));
  o.SetIntDefault(def);
  return o;
}
Option& OptionSet::Int(std::string name, int64_t def, std::string help) {
  return Int(std::move(name), kNoShort, def, std::move(help));
}

Option& OptionSet::Float(std::string name, char shorthand, double def, std::string help) {
  Option& o = Add(OptionKind::kFloat, std::move(name), shorthand, std::move(help));
  o.SetFloatDefault(def);
  return o;
}
Option& OptionSet::Float(std::string name, double def, std::string help) {
  return Float(std::move(name), kNoShort, def, std::move(help));
}

Option& OptionSet::StringList(std::string name, char shorthand, std::vector<std::string> def, std::string help) {
  Option& o = Add(OptionKind::kStringList, std::move(name), shorthand, std::move(help));
  o.SetListDefault(std::move(def));
  return o;
}
Option& OptionSet::StringList(std::string name, std::vector<std::string> def, std::string help) {
  return StringList(std::move(name), kNoShort, std::move(def), std::move(help));
}

Option& OptionSet::StringArray(std::string name, char shorthand, std::vector<std::string> def, std::string help) {
  Option& o = Add(OptionKind::kStringArray, std::move(name), shorthand, std::move(help));
  o.SetListDefault(std::move(def));
  return o;
}
Option& OptionSet::StringArray(std::string name, std::vector<std::string> def, std::string help) {
  return StringArray(std::move(name), kNoShort, std::move(def), std::move(help));
}

// The set keeps ownership. The pointer is mutable even from a const set, and is null when no name
// matches exactly.
Option* OptionSet::Lookup(std::string_view name) const {
  for (const auto& o : options_) {
    if (o->name() == name) return o.get();
  }
  return nullptr;
}

Option* OptionSet::LookupShort(char shorthand) const {
  // Options without a short form all store kNoShort, so without this test the first of them would
  // match.
  if (shorthand == kNoShort) return nullptr;
  for (const auto& o : options_) {
    if (o->shorthand() == shorthand) return o.get();
  }
  return nullptr;
}

// Destroys the option, so references and pointers obtained earlier from a declaration or lookup
// dangle afterwards.
bool OptionSet::Remove(std::string_view name) {
  auto it = std::find_if(options_.begin(), options_.end(), [&](const auto& o) { return o->name() == name; });
  if (it == options_.end()) return false;
  options_.erase(it);
  return true;
}

void OptionSet::ResetAll() {
  for (auto& o : options_) o->Reset();
}

namespace {

// A name in backquotes inside the help text names the value; otherwise the type word does.
void UnquoteUsage(const Option& o, std::string& varname, std::string& usage) {
  // For "read `file`" the quotes are at 5 and 10, giving the word "file" and the text "read file".
  // Only the first pair is handled; a lone backquote stays in the text and the type word is used.
  usage = o.help();
  size_t a = usage.find('`');
  if (a != std::string::npos) {
    size_t b = usage.find('`', a + 1);
    if (b != std::string::npos) {
      varname = usage.substr(a + 1, b - a - 1);
      usage = usage.substr(0, a) + varname + usage.substr(b + 1);
      return;
    }
  }
  varname = o.TypeWord();
}

}  // namespace

std::string OptionUsages(std::vector<const Option*> options) {
  // Sorts its own copy, so the caller's order is untouched; options of equal name keep their given
  // order.
  std::stable_sort(options.begin(), options.end(),
                   [](const Option* a, const Option* b) { return a->name() < b->name(); });
  struct Line {
    std::string left, right;
  };
  std::vector<Line> lines;
  size_t maxlen = 0;
  for (const Option* o : options) {
    // Skipped before measuring, so a long hidden option does not widen the column.
    if (o->hidden()) continue;
    Line line;
    if (o->shorthand() != kNoShort) {
      line.left = std::string("  -") + o->shorthand() + ", --" + o->name();
    } else {
      // Six blanks take the place of "  -p, ", so the long names line up.
      line.left = "      --" + o->name();
    }
    std::string varname, usage;
    UnquoteUsage(*o, varname, usage);
    if (!varname.empty()) line.left += " " + varname;
    // The extra one guarantees a pad of at least one blank. Left parts of 27 and 17 characters
    // give 28, pads of 1 and 11, and help starting after 30 characters in both lines.
    maxlen = std::max(maxlen, line.left.size() + 1);
    line.right = usage;
    if (!o->DefaultIsZero()) {
      if (o->kind() == OptionKind::kString) {
        line.right += " (default " + base::Quote(o->DefaultText()) + ")";
      } else {
        line.right += " (default " + o->DefaultText() + ")";
      }
    }
    lines.push_back(std::move(line));
  }
  std::string out;
  for (const Line& line : lines) {
    // Help texts start in one column, at least three blanks after the longest left part; a help
    // text of several lines continues in that column.
    std::string pad(maxlen - line.left.size(), ' ');
    // One blank, the pad and another blank always end at maxlen + 2, hence that indent for
    // continuation lines.
    out += line.left + " " + pad + " " + base::ReplaceAll(line.right, "\n", "\n" + std::string(maxlen + 2, ' ')) + "\n";
  }
  return out;
}

}  // namespace zumira::cli::command
