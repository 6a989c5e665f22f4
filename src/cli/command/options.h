// Options of a command: their declaration, their parsed values and their two-column listing in
// the usage text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zumira::cli::command {

enum class OptionKind {
  kString,       // --name text                                   listed as "string"
  kBool,         // --name, --name=false (never takes the next word) listed with no type word
  kInt,          // --name 42 (64-bit; 0x / 0o / 0b prefixes too)   listed as "int"
  kFloat,        // --name 39.9 (also NaN, Inf: see strconv.h)      listed as "float"
  kStringList,   // repeatable; each value is also split at commas  listed as "strings"
  kStringArray,  // repeatable; each occurrence is one entry, kept whole, commas included;
                 // listed as "stringArray"
};
// Which list kind to choose: repeatable options (order's -p/--product
// "productId:skuCode[:amount]" and --coupon) say "every occurrence gives exactly one entry; commas
// inside a value are not separators", so they must be kStringArray. kStringList follows the
// common comma-splitting convention (a value is read as one CSV record, so "a,b" gives two
// entries and '"a,b"' one) for options where that is wanted.

// No one-letter short form.
inline constexpr char kNoShort = '\0';

class Option {
 public:
  Option(OptionKind kind, std::string name, char shorthand, std::string help);

  // Declaration, chainable: opts.String("lat", ...).Required();
  Option& Required(bool on = true);
  Option& Hidden(bool on = true);

  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }
  OptionKind kind() const { return kind_; }
  const std::string& help() const { return help_; }
  bool required() const { return required_; }
  bool hidden() const { return hidden_; }
  bool TakesValue() const { return kind_ != OptionKind::kBool; }
  // True for the -h/--help option the parser adds to every command.
  bool AutoHelp() const { return auto_help_; }
  void MarkAutoHelp() { auto_help_ = true; }

  // Parsed state: the default until set on the command line.
  bool changed() const { return changed_; }
  const std::string& StringValue() const { return s_; }
  bool BoolValue() const { return b_; }
  int64_t IntValue() const { return i_; }
  double FloatValue() const { return f_; }
  const std::vector<std::string>& ListValue() const { return list_; }

  // Reads one occurrence's text. The error is the conversion's own message; the parser wraps it
  // in `invalid argument "v" for "--name" flag: ...`.
  base::Status Set(std::string_view text);
  // Back to the default, not changed.
  void Reset();

  // Usage-listing helpers.
  std::string TypeWord() const;     // "string", "", "int", "float", "strings", "stringArray"
  std::string DefaultText() const;  // the default as text: "x", "true", "3", "[a,b]"
  bool DefaultIsZero() const;       // "", false, 0, empty list: no "(default ...)" shown
  std::string DisplayName() const;  // "-p, --product" or "--lat"

  // Default values (set by OptionSet when declaring).
  void SetStringDefault(std::string v) { s_def_ = s_ = std::move(v); }
  void SetBoolDefault(bool v) { b_def_ = b_ = v; }
  void SetIntDefault(int64_t v) { i_def_ = i_ = v; }
  void SetFloatDefault(double v) { f_def_ = f_ = v; }
  void SetListDefault(std::vector<std::string> v) { list_def_ = list_ = std::move(v); }

 private:
  OptionKind kind_;
  std::string name_;
  char shorthand_;
  std::string help_;
  bool required_ = false;
  bool hidden_ = false;
  bool auto_help_ = false;
  bool changed_ = false;
  std::string s_, s_def_;
  bool b_ = false, b_def_ = false;
  int64_t i_ = 0, i_def_ = 0;
  double f_ = 0, f_def_ = 0;
  std::vector<std::string> list_, list_def_;
};

// The options one command declares, in registration order. Names and short forms must be unique
// within a set (std::invalid_argument otherwise); a command's own option hides an inherited one
// of the same name or short form.
class OptionSet {
 public:
  Option& String(std::string name, char shorthand, std::string def, std::string help);
  Option& String(std::string name, std::string def, std::string help);
  Option& Bool(std::string name, char shorthand, bool def, std::string help);
  Option& Bool(std::string name, bool def, std::string help);
  Option& Int(std::string name, char shorthand, int64_t def, std::string help);
  Option& Int(std::string name, int64_t def, std::string help);
  Option& Float(std::string name, char shorthand, double def, std::string help);
  Option& Float(std::string name, double def, std::string help);
  Option& StringList(std::string name, char shorthand, std::vector<std::string> def, std::string help);
  Option& StringList(std::string name, std::vector<std::string> def, std::string help);
  Option& StringArray(std::string name, char shorthand, std::vector<std::string> def, std::string help);
  Option& StringArray(std::string name, std::vector<std::string> def, std::string help);

  Option* Lookup(std::string_view name) const;
  Option* LookupShort(char shorthand) const;
  bool Remove(std::string_view name);
  const std::vector<std::unique_ptr<Option>>& all() const { return options_; }
  bool empty() const { return options_.empty(); }
  void ResetAll();

 private:
  Option& Add(OptionKind kind, std::string name, char shorthand, std::string help);
  std::vector<std::unique_ptr<Option>> options_;
};

// The standard two-column listing of options, sorted by name, hidden ones left out:
//   "  -p, --product stringArray   help (default ...)" or "      --lat float   help"
// Every line ends with "\n"; empty when nothing is listed. A name in backquotes inside the help
// text replaces the type word (`file` in "read `file`" lists "--x file   read file").
std::string OptionUsages(std::vector<const Option*> options);

}  // namespace zumira::cli::command
