// Finding the command, parsing options, argument rules, required options and error reporting.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "cli/command/command.h"
#include "cli/command/completion.h"
#include "example_tree.h"

namespace zumira::cli::command::testing {
namespace {

using Words = std::vector<std::string>;

// The name must be a declared option of type string, own or inherited; other types give an error
// instead of a value.
std::string Str(const Command& c, const char* name) { return c.GetString(name).value(); }
// Reads both kinds of multi-value option, the string array and the comma list.
Words List(const Command& c, const char* name) { return c.GetStrings(name).value(); }

// The rows place --config before, between and after the command words, both with "=" and as a
// separate word. The "--" row ends option parsing, so "-1.5" and "--config" become words, and a
// lone "-" or an empty word is positional too.
TEST(Parse, OptionFormsAndPositions) {
  Record rec;
  auto root = ProgramTree(rec);
  struct Case {
    Words args;
    std::string path;
    Words positional;
    // Expected value of the inherited --config, read through the command that ran and not through
    // the root.
    std::string config;
    // Tells "--config=", which gives an empty value, from no --config at all; both leave the value
    // empty.
    bool changed;
  } cases[] = {
      {{"store", "39.9", "116.4"}, "zumira store", {"39.9", "116.4"}, "", false},
      {{"--config", "a.json", "store", "1", "2", "店"}, "zumira store", {"1", "2", "店"}, "a.json", true},
      {{"--config=a.json", "store", "1", "2"}, "zumira store", {"1", "2"}, "a.json", true},
      {{"store", "--config", "a.json", "1", "2"}, "zumira store", {"1", "2"}, "a.json", true},
      {{"store", "1", "--config=", "2"}, "zumira store", {"1", "2"}, "", true},
      {{"store", "1", "2", "--config", "b"}, "zumira store", {"1", "2"}, "b", true},
      {{"store", "--", "-1.5", "--config"}, "zumira store", {"-1.5", "--config"}, "", false},
      {{"store", "-", "x"}, "zumira store", {"-", "x"}, "", false},
      {{"store", "", "x"}, "zumira store", {"", "x"}, "", false},
      {{"models", "--config", "c", "auth", "paste-key", "n", "--key=k"},
       "zumira models auth paste-key",
       {"n"},
       "c",
       true},
      {{"h", "x", "y"}, "zumira help", {"x", "y"}, "", false},
      {{"?"}, "zumira help", {}, "", false},
      {{"products", "1", "拿铁", "大杯"}, "zumira product", {"1", "拿铁", "大杯"}, "", false},
  };
  for (const auto& c : cases) {
    // Reset in place, because the tree's actions refer to this very object. Without it a run that
    // never reached an action could pass on the previous row's data.
    rec = {};
    Outcome o = RunTree(*root, c.args);
    ASSERT_TRUE(o.status) << c.args[0] << ": " << o.status.error().message();
    EXPECT_EQ(rec.path, c.path);
    EXPECT_EQ(rec.args, c.positional);
    EXPECT_EQ(Str(*rec.cmd, "config"), c.config);
    EXPECT_EQ(rec.cmd->Changed("config"), c.changed);
    // The recording action prints nothing, so any output here would come from the command layer
    // itself.
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
  }
}

TEST(Parse, ShortForms) {
  Record rec;
  auto root = ProgramTree(rec);
  // Five spellings of one value. With "-p=" the equals sign is a separator and does not become
  // part of the text.
  for (Words args :
       {Words{"-p", "你好"}, Words{"-p你好"}, Words{"-p=你好"}, Words{"--prompt", "你好"}, Words{"--prompt=你好"}}) {
    rec = {};
    Outcome o = RunTree(*root, args);
    ASSERT_TRUE(o.status) << o.status.error().message();
    EXPECT_EQ(rec.path, "zumira");
    EXPECT_EQ(Str(*rec.cmd, "prompt"), "你好") << args[0];
    EXPECT_TRUE(rec.cmd->Changed("prompt"));
  }
  // An empty or blank value is still a given value.
  rec = {};
  ASSERT_TRUE(RunTree(*root, {"-p", ""}).status);
  // The value equals the default, so only Changed shows that the option was given.
  EXPECT_EQ(Str(*rec.cmd, "prompt"), "");
  EXPECT_TRUE(rec.cmd->Changed("prompt"));
  // Nothing given: defaults, not changed.
  rec = {};
  ASSERT_TRUE(RunTree(*root, {}).status);
  EXPECT_EQ(rec.path, "zumira");
  EXPECT_FALSE(rec.cmd->Changed("prompt"));

  // Clusters of bool short forms, the last one may take a value.
  Record drec;
  auto demo = DemoTree(drec);
  // In "-vn 3" v is a bool and takes nothing, so the cluster goes on to n, which ends it and takes
  // the next word. The word left over is job.
  ASSERT_TRUE(RunTree(*demo, {"run", "-vn", "3", "job"}).status);
  EXPECT_TRUE(drec.cmd->GetBool("verbose").value());
  EXPECT_EQ(drec.cmd->GetInt("retries").value(), 3);
  EXPECT_EQ(drec.args, Words{"job"});
  // Here the number is attached to the short form, and the persistent -v stands before the command
  // name.
  ASSERT_TRUE(RunTree(*demo, {"-v", "run", "-n7", "job"}).status);
  EXPECT_EQ(drec.cmd->GetInt("retries").value(), 7);
  EXPECT_TRUE(drec.cmd->GetBool("verbose").value());
}

// The accepted spellings include 1 and F besides true and false. The version command has no
// argument rule, so the word after a bare --check can show up as a positional.
TEST(Parse, BoolOptions) {
  Record rec;
  auto root = ProgramTree(rec);
  struct Case {
    Words args;
    bool check;
    // --check=false has the same value as the default and is still marked as given.
    bool changed;
    Words positional;
  } cases[] = {
      {{"version"}, false, false, {}},
      {{"version", "--check"}, true, true, {}},
      {{"version", "--check=false"}, false, true, {}},
      {{"version", "--check=true"}, true, true, {}},
      {{"version", "--check=1"}, true, true, {}},
      {{"version", "--check=F"}, false, true, {}},
      {{"version", "--check", "false"}, true, true, {"false"}},  // a bool never takes the next word
  };
  for (const auto& c : cases) {
    rec = {};
    Outcome o = RunTree(*root, c.args);
    ASSERT_TRUE(o.status) << o.status.error().message();
    EXPECT_EQ(rec.path, "zumira version");
    EXPECT_EQ(rec.cmd->GetBool("check").value(), c.check);
    EXPECT_EQ(rec.cmd->Changed("check"), c.changed);
    EXPECT_EQ(rec.args, c.positional);
  }
}

TEST(Parse, UnknownOptionBeforeSubCommandNameIsAssumedToTakeAValue) {
  Record rec;
  auto root = ProgramTree(rec);
  // As in the common parser: "--lat 1" is skipped as option and value while looking for
  // sub-command names, so options of a sub-command may come before its name.
  Outcome o = RunTree(*root, {"order", "--lat", "1", "create", "5", "--lng=2", "-p", "1:a"});
  ASSERT_TRUE(o.status) << o.err;
  EXPECT_EQ(rec.path, "zumira order create");
  // The search for a command skips "--lat 1" and finds create. The options are then parsed for
  // create, which leaves 5 as the only positional word.
  EXPECT_EQ(rec.args, Words{"5"});
  EXPECT_EQ(rec.cmd->GetFloat("lat").value(), 1);
  // An unknown bool-looking option swallows the following word.
  rec = {};
  o = RunTree(*root, {"--check", "version"});
  ASSERT_FALSE(o.status);
  // The word version was taken as the value of --check, so the root is the command parsed, and it
  // has no such option.
  EXPECT_EQ(rec.runs, 0);
  EXPECT_EQ(o.status.error().message(), "unknown flag: --check");
}

TEST(Parse, NumberAndListOptions) {
  Record rec;
  auto root = ProgramTree(rec);
  // One call mixes the ways to give a value: the next word, after "=", and attached to the short
  // form. "-p3:d" yields the entry "3:d".
  Outcome o = RunTree(*root, {"order", "create", "--lat", "39.9", "--lng=-116.5", "100", "-p", "1:a,b",
                              "--product=2:c:3", "-p3:d", "--coupon", "", "--coupon", "x,y"});
  ASSERT_TRUE(o.status) << o.err;
  EXPECT_EQ(rec.path, "zumira order create");
  EXPECT_EQ(rec.args, Words{"100"});
  EXPECT_DOUBLE_EQ(rec.cmd->GetFloat("lat").value(), 39.9);
  EXPECT_DOUBLE_EQ(rec.cmd->GetFloat("lng").value(), -116.5);
  // A string array keeps each occurrence whole, commas included (order product entries).
  EXPECT_EQ(List(*rec.cmd, "product"), (Words{"1:a,b", "2:c:3", "3:d"}));
  // The empty string given first is kept as an element and not dropped.
  EXPECT_EQ(List(*rec.cmd, "coupon"), (Words{"", "x,y"}));

  // NaN and infinities are numbers for the parser; the command decides.
  o = RunTree(*root, {"order", "create", "1", "--lat", "NaN", "--lng", "-Inf", "-p", "1:a"});
  ASSERT_TRUE(o.status) << o.err;
  EXPECT_TRUE(std::isnan(rec.cmd->GetFloat("lat").value()));
  // "-Inf" begins with a dash but is still taken as the value, because --lng needs one.
  EXPECT_TRUE(std::isinf(rec.cmd->GetFloat("lng").value()));

  Record drec;
  auto demo = DemoTree(drec);
  // A comma list is read like a CSV record: the quotes in "d,e",f keep the first comma inside its
  // field, giving d,e and f. Later uses of --tag append to earlier ones.
  ASSERT_TRUE(RunTree(*demo, {"run", "job", "-t", "a,b", "--tag", "c", "--tag=\"d,e\",f", "--label", "z", "--retries",
                              "0x10", "--ratio", "1e-3", "-i", "p,q", "-m", "slow"})
                  .status);
  EXPECT_EQ(List(*drec.cmd, "tag"), (Words{"a", "b", "c", "d,e", "f"}));  // comma lists split
  EXPECT_EQ(List(*drec.cmd, "label"), Words{"z"});                        // first use replaces the default
  EXPECT_EQ(List(*drec.cmd, "item"), Words{"p,q"});
  // The integer parser accepts base prefixes, so 0x10 is 16.
  EXPECT_EQ(drec.cmd->GetInt("retries").value(), 16);
  EXPECT_DOUBLE_EQ(drec.cmd->GetFloat("ratio").value(), 0.001);
  EXPECT_EQ(Str(*drec.cmd, "mode"), "slow");

  // Values go back to their defaults for the next run.
  ASSERT_TRUE(RunTree(*demo, {"run", "job"}).status);
  EXPECT_EQ(List(*drec.cmd, "label"), (Words{"a", "b"}));
  EXPECT_TRUE(List(*drec.cmd, "tag").empty());
  EXPECT_EQ(drec.cmd->GetInt("retries").value(), 1);
  EXPECT_DOUBLE_EQ(drec.cmd->GetFloat("ratio").value(), 0.5);
  EXPECT_EQ(Str(*drec.cmd, "mode"), "fast");
  EXPECT_TRUE(drec.cmd->GetBool("color").value());
  // The given marks are cleared along with the values, so the previous run's -m slow leaves no
  // trace.
  EXPECT_FALSE(drec.cmd->Changed("mode"));
}

// Every row must fail before any action runs, with the message matched exactly. In "-hx" the h is
// accepted first and the error names what remains of the cluster, "-x"; "-1.5" fails on its first
// character, 1.
TEST(Parse, OptionErrors) {
  Record rec;
  auto root = ProgramTree(rec);
  struct Case {
    Words args;
    // Appears twice in the outcome: as the returned error's message and, after "Error: ", as the
    // first line on stderr.
    std::string message;
  } cases[] = {
      {{"store", "--x", "1", "2"}, "unknown flag: --x"},
      {{"store", "1", "2", "--x=3"}, "unknown flag: --x"},
      {{"store", "-x", "1", "2"}, "unknown shorthand flag: 'x' in -x"},
      {{"store", "1", "2", "-hx"}, "unknown shorthand flag: 'x' in -x"},
      {{"store", "-1.5", "2"}, "unknown shorthand flag: '1' in -1.5"},
      {{"store", "1", "2", "--config"}, "flag needs an argument: --config"},
      {{"-p"}, "flag needs an argument: 'p' in -p"},
      {{"store", "1", "2", "---x"}, "bad flag syntax: ---x"},
      {{"store", "1", "2", "--=x"}, "bad flag syntax: --=x"},
      {{"order", "create", "1", "-p", "1:a", "--lat", "abc", "--lng", "1"},
       "invalid argument \"abc\" for \"--lat\" flag: strconv.ParseFloat: parsing \"abc\": invalid syntax"},
      {{"order", "create", "1", "-p", "1:a", "--lat", "1", "--lng", "1e999"},
       "invalid argument \"1e999\" for \"--lng\" flag: strconv.ParseFloat: parsing \"1e999\": value out of range"},
      {{"version", "--check=yes"},
       "invalid argument \"yes\" for \"--check\" flag: strconv.ParseBool: parsing \"yes\": invalid syntax"},
      {{"version", "--help=2"},
       "invalid argument \"2\" for \"-h, --help\" flag: strconv.ParseBool: parsing \"2\": invalid syntax"},
      // A root-only option is not accepted by a sub-command; an inherited one is.
      {{"-p", "x", "store", "1", "2"}, "unknown shorthand flag: 'p' in -p"},
      // A parse error wins over -h.
      {{"order", "create", "--bogus", "-h"}, "unknown flag: --bogus"},
  };
  for (const auto& c : cases) {
    rec = {};
    Outcome o = RunTree(*root, c.args);
    ASSERT_FALSE(o.status) << c.message;
    EXPECT_EQ(o.status.error().message(), c.message);
    EXPECT_EQ(rec.runs, 0);
    // Usage printed because of an error goes to stderr; stdout stays empty for callers that read
    // it.
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("Error: " + c.message + "\nUsage:\n", 0), 0u) << o.err;
    EXPECT_TRUE(o.err.ends_with("\n\n")) << "usage text then an empty line";
  }
  // ProgramTree has no int or comma-list options, so the messages for those come from the demo
  // tree.
  Record drec;
  auto demo = DemoTree(drec);
  Outcome o = RunTree(*demo, {"run", "j", "-n", "x"});
  // Both forms are named although only -n was typed.
  EXPECT_EQ(o.status.error().message(),
            "invalid argument \"x\" for \"-n, --retries\" flag: strconv.ParseInt: parsing \"x\": invalid syntax");
  // A quote inside an unquoted field breaks the CSV rules. Column 2 is its place in a"b.
  o = RunTree(*demo, {"run", "j", "--tag", "a\"b"});
  EXPECT_EQ(o.status.error().message(),
            "invalid argument \"a\\\"b\" for \"-t, --tag\" flag: parse error on line 1, column 2: bare \" in "
            "non-quoted field");
}

// Options and their values are not counted: "order detail 1 2 --config x" has two words, not four.
// Commands without a rule, such as login and help, take any number.
TEST(Parse, ArgumentCountRules) {
  Record rec;
  auto root = ProgramTree(rec);
  struct Case {
    Words args;
    std::string message;  // empty: accepted
  } cases[] = {
      {{"model"}, ""},
      {{"model", "a"}, ""},
      {{"model", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"store", "1"}, "accepts between 2 and 3 arg(s), received 1"},
      {{"store", "1", "2", "3", "4"}, "accepts between 2 and 3 arg(s), received 4"},
      {{"store", "1", "2", "3"}, ""},
      {{"menu"}, "requires at least 1 arg(s), only received 0"},
      {{"menu", "1", "a", "b", "c"}, ""},
      {{"models", "set"}, "accepts 1 arg(s), received 0"},
      {{"models", "set", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"models", "auth", "env", "a"}, "accepts 2 arg(s), received 1"},
      {{"order", "detail", "1", "2", "--config", "x"}, "accepts 1 arg(s), received 2"},
      {{"login", "a", "b", "c"}, ""},
      {{"help", "x", "y"}, ""},
  };
  for (const auto& c : cases) {
    rec = {};
    Outcome o = RunTree(*root, c.args);
    // An accepted row must run its action exactly once; a rejected one must not run it at all.
    if (c.message.empty()) {
      EXPECT_TRUE(o.status) << c.args[0];
      EXPECT_EQ(rec.runs, 1);
      continue;
    }
    ASSERT_FALSE(o.status) << c.message;
    EXPECT_EQ(o.status.error().message(), c.message);
    EXPECT_EQ(rec.runs, 0);
  }
  // The count is checked before the required options.
  Outcome o = RunTree(*root, {"order", "create"});
  // Both the word and the required options are missing here, and only the count is reported.
  EXPECT_EQ(o.status.error().message(), "accepts 1 arg(s), received 0");
  // -h wins over the count.
  rec = {};
  o = RunTree(*root, {"store", "-h"});
  EXPECT_TRUE(o.status);
  // Help was printed in place of the action, although store had too few words.
  EXPECT_EQ(rec.runs, 0);
}

// Checks the rules without a tree or a run. The command matters for the None rule, whose message
// contains its path.
TEST(Parse, ArgsRuleMessagesDirectly) {
  Command c("c");
  EXPECT_EQ(ArgsRule::Exact(2).Check(c, {"a"}).error().message(), "accepts 2 arg(s), received 1");
  // AtMost(0) also allows no words, but it reports a count where None reports an unknown command.
  EXPECT_EQ(ArgsRule::AtMost(0).Check(c, {"a"}).error().message(), "accepts at most 0 arg(s), received 1");
  EXPECT_EQ(ArgsRule::Range(1, 2).Check(c, {}).error().message(), "accepts between 1 and 2 arg(s), received 0");
  EXPECT_EQ(ArgsRule::AtLeast(3).Check(c, {"a"}).error().message(), "requires at least 3 arg(s), only received 1");
  // The message names the offending word whole, spaces included.
  EXPECT_EQ(ArgsRule::None().Check(c, {"a b"}).error().message(), "unknown command \"a b\" for \"c\"");
  EXPECT_TRUE(ArgsRule::Any().Check(c, {"a", "b"}));
  EXPECT_TRUE(ArgsRule::None().Check(c, {}));
}

// The message lists the missing options by name in alphabetical order, not in the order of
// declaration: create declares product before lat and lng, yet lat comes first.
TEST(Parse, RequiredOptions) {
  Record rec;
  auto root = ProgramTree(rec);
  struct Case {
    Words args;
    std::string message;
  } cases[] = {
      {{"order", "create", "1"}, "required flag(s) \"lat\", \"lng\", \"product\" not set"},
      {{"order", "create", "1", "-p", "1:a"}, "required flag(s) \"lat\", \"lng\" not set"},
      {{"order", "create", "1", "-p", "1:a", "--lng", "2"}, "required flag(s) \"lat\" not set"},
      {{"order", "create", "1", "--lat", "1", "--lng", "2"}, "required flag(s) \"product\" not set"},
      {{"order", "preview", "1"}, "required flag(s) \"product\" not set"},
      {{"order", "create", "1", "--lat=0", "--lng=0", "--product="}, ""},  // given, even empty or zero
      {{"order", "preview", "1", "--product", "1:a"}, ""},
  };
  for (const auto& c : cases) {
    rec = {};
    Outcome o = RunTree(*root, c.args);
    // An empty expected message marks the rows that must succeed, among them the one giving 0, 0
    // and an empty product.
    if (c.message.empty()) {
      EXPECT_TRUE(o.status) << o.err;
      EXPECT_EQ(rec.runs, 1);
      continue;
    }
    ASSERT_FALSE(o.status) << c.message;
    EXPECT_EQ(o.status.error().message(), c.message);
    EXPECT_EQ(rec.runs, 0);
  }
  // A required persistent option is required at every level below.
  Command top("top");
  top.PersistentOptions().String("token", "", "t").Required();
  // Counts the runs of the action over both calls below.
  int runs = 0;
  top.AddCommand("sub").SetAction([&](Command&, const Words&) {
    ++runs;
    return base::Ok();
  });
  std::ostringstream out, err;
  // The option is declared on top but sub is the command run, so the check has to cover inherited
  // options too.
  EXPECT_EQ(top.Execute({"sub"}, out, err).error().message(), "required flag(s) \"token\" not set");
  EXPECT_TRUE(top.Execute({"sub", "--token", "x"}, out, err));
  // One run in total proves that the refused first call never reached the action.
  EXPECT_EQ(runs, 1);
}

TEST(Parse, UnknownCommandOnTheRoot) {
  Record rec;
  auto root = ProgramTree(rec);
  // In each row foo is the first word that is neither an option nor an option's value: -p takes hi
  // and --config takes x. What follows foo does not change the error, not even -h or an unknown
  // option.
  for (Words args : {Words{"foo"}, Words{"foo", "--bogus"}, Words{"foo", "-h"}, Words{"--config", "x", "foo"},
                     Words{"-p", "hi", "foo", "bar"}}) {
    rec = {};
    Outcome o = RunTree(*root, args);
    ASSERT_FALSE(o.status);
    EXPECT_EQ(o.status.error().message(), "unknown command \"foo\" for \"zumira\"");
    // The detail gives callers the word and the path without taking the message apart. The pointer
    // refers to the error inside o and must not outlive it.
    auto* d = base::As<UnknownCommandDetail>(o.status.error());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->word, "foo");
    EXPECT_EQ(d->command_path, "zumira");
    EXPECT_EQ(o.out, "");
    // A mistyped command gets the short hint, not the full usage text that other errors print.
    EXPECT_EQ(o.err, "Error: unknown command \"foo\" for \"zumira\"\nRun 'zumira --help' for usage.\n");
    EXPECT_EQ(rec.runs, 0);
  }
  // After "--" a word is a positional word of the root, which accepts none (usage printed).
  Outcome o = RunTree(*root, {"--", "foo"});
  // The message is the same as above, but here it comes from the root's argument rule, and so the
  // usage text follows it.
  ASSERT_FALSE(o.status);
  EXPECT_EQ(o.err.rfind("Error: unknown command \"foo\" for \"zumira\"\nUsage:\n  zumira [options]\n", 0), 0u);

  // Groups print their help instead, whatever follows (tested byte for byte in usage_test).
  o = RunTree(*root, {"models", "foo"});
  ASSERT_TRUE(o.status);
  EXPECT_EQ(o.out.rfind(
                "LLM 模型配置（list / status / set / add / remove / auth）\n\nUsage:\n  zumira models [command]\n", 0),
            0u);
  // For a group an unknown word is not an error, so nothing goes to stderr and the run succeeds.
  EXPECT_EQ(o.err, "");

  // A leaf with the None rule and no sub-commands reports the same message with its usage.
  Record drec;
  auto demo = DemoTree(drec);
  o = RunTree(*demo, {"group", "strict", "x"});
  ASSERT_FALSE(o.status);
  EXPECT_EQ(o.err.rfind("Error: unknown command \"x\" for \"demo group strict\"\nUsage:\n  demo group strict\n", 0), 0u)
      << o.err;
  // A root without the None rule and without an action: help.
  o = RunTree(*demo, {"nothing"});
  ASSERT_TRUE(o.status);
  EXPECT_EQ(o.out.rfind("Demo tree\n\nUsage:\n", 0), 0u);
}

TEST(Parse, ActionErrorIsReturnedAndPrintedWithUsage) {
  Record rec;
  auto demo = DemoTree(rec);
  Outcome o = RunTree(*demo, {"group", "fail", "-l", "2"});
  ASSERT_FALSE(o.status);
  // The action did run, so this error comes from the action and not from parsing.
  EXPECT_EQ(rec.runs, 1);
  // -l is declared on group and given after the leaf's name; the leaf reads it as an inherited
  // option.
  EXPECT_EQ(rec.cmd->GetInt("level").value(), 2);
  EXPECT_EQ(o.status.error().message(), "boom: it failed");
  EXPECT_EQ(o.out, "");
  // The options of the leaf and the inherited ones are listed apart, the latter sorted by name.
  // The hidden --secret does not appear.
  EXPECT_EQ(o.err,
            "Error: boom: it failed\n"
            "Usage:\n"
            "  demo group fail\n"
            "\n"
            "Options:\n"
            "  -h, --help   help for fail\n"
            "\n"
            "Global Options:\n"
            "  -l, --level int   level for everything below\n"
            "  -v, --verbose     say more\n"
            "\n");

  // The very error value comes back (wrapped errors and details survive).
  static const base::Error sentinel = base::Error::Sentinel("sentinel");
  Command top("top");
  // The sentinel is wrapped inside another error, so it can be recognised only if the wrapping is
  // returned intact.
  top.SetAction([](Command&, const Words&) -> base::Status { return base::Fail(base::Error("outer", {sentinel})); });
  std::ostringstream out, err;
  auto st = top.Execute({}, out, err);
  ASSERT_FALSE(st);
  // Compares through the wrapped errors, not by message: the text printed below says only "outer".
  EXPECT_TRUE(base::Is(st.error(), sentinel));
  EXPECT_EQ(err.str(), "Error: outer\nUsage:\n  top\n\nOptions:\n  -h, --help   help for top\n\n");
}

TEST(Parse, ProgramHelpReplacesTheBuiltInOne) {
  Record rec;
  auto root = ProgramTree(rec);
  for (const char* word : {"help", "h", "?"}) {
    rec = {};
    Outcome o = RunTree(*root, {word, "order"});
    ASSERT_TRUE(o.status);
    // The alias is resolved to the declared name, and order is passed on as a plain word.
    EXPECT_EQ(rec.path, "zumira help");
    EXPECT_EQ(rec.args, Words{"order"});
    EXPECT_EQ(o.out, "");
  }
  // The empty hidden replacement is among the sub-commands but reachable by no word.
  ASSERT_EQ(root->FindChild("help")->Short(), "全部指令说明与终端子命令");
  // An empty name in the tree must not match an empty word typed by the user, which stays
  // positional.
  EXPECT_EQ(root->FindChild(""), nullptr);
  size_t unnamed = 0;
  // Adds 1 for each sub-command that is both nameless and hidden.
  for (const auto& c : root->Commands()) unnamed += c->Name().empty() && c->Hidden();
  EXPECT_EQ(unnamed, 1u);
}

TEST(Parse, ReadingOptionValues) {
  Record rec;
  auto demo = DemoTree(rec);
  ASSERT_TRUE(RunTree(*demo, {"group", "leaf", "a", "-v", "--level", "-3"}).status);
  // Refers to the leaf inside demo and sees its values from the latest run, so everything about
  // this run is read before the tree runs again.
  const Command& c = *rec.cmd;
  EXPECT_TRUE(c.GetBool("verbose").value());
  // --level takes "-3" as its value even though it starts with a dash.
  EXPECT_EQ(c.GetInt("level").value(), -3);
  EXPECT_TRUE(c.Changed("level"));
  EXPECT_FALSE(c.Changed("secret"));
  // An unknown name gives false, not an error, so a misspelt name in a Changed call goes
  // unnoticed; the getters do report it.
  EXPECT_FALSE(c.Changed("nope"));
  EXPECT_EQ(c.GetString("secret").value(), "");
  EXPECT_EQ(c.GetString("nope").error().message(), "flag accessed but not defined: nope");
  // The getters do not convert: asking for the wrong type is an error that names both the wanted
  // and the declared type.
  EXPECT_EQ(c.GetString("level").error().message(), "trying to get string value of flag of type int");
  EXPECT_EQ(c.GetBool("level").error().message(), "trying to get bool value of flag of type int");
  EXPECT_EQ(c.GetInt("verbose").error().message(), "trying to get int value of flag of type bool");
  EXPECT_EQ(c.GetFloat("verbose").error().message(), "trying to get float value of flag of type bool");
  EXPECT_EQ(c.GetStrings("verbose").error().message(), "trying to get strings value of flag of type bool");
  ASSERT_NE(c.LookupOption("help"), nullptr);
  // Nobody declared this option in the tree. The run added it, and AutoHelp tells it from a help
  // option declared by hand.
  EXPECT_TRUE(c.LookupOption("help")->AutoHelp());
  // The search by short form also reaches options inherited from the group.
  EXPECT_EQ(c.LookupShortOption('l')->name(), "level");

  // Hidden options parse like the others.
  ASSERT_TRUE(RunTree(*demo, {"run", "j", "--secret", "s"}).status);
  // rec.cmd now points at run, and the option it reads is declared on the root.
  EXPECT_EQ(rec.cmd->GetString("secret").value(), "s");
}

TEST(Parse, ContextStreamsAndArgv) {
  Command root("tool");
  bool ran = false;
  root.SetAction([&](Command& cmd, const Words& args) -> base::Status {
    ran = true;
    // When no context was set, the action still gets a usable one that is not cancelled and has no
    // deadline.
    EXPECT_FALSE(cmd.Context().Done());
    EXPECT_FALSE(cmd.Context().Err().has_value());
    EXPECT_FALSE(cmd.Context().Deadline().has_value());
    cmd.Out() << "out:" << args.size();
    cmd.Err() << "err";
    return base::Ok();
  });
  std::ostringstream out, err;
  ASSERT_TRUE(root.Execute({"a", "b"}, out, err));
  EXPECT_TRUE(ran);
  EXPECT_EQ(out.str(), "out:2");
  EXPECT_EQ(err.str(), "err");

  // argc/argv form: argv[0] is the program.
  std::string a0 = "tool", a1 = "x";
  // argv needs writable characters and a null at the end, as main receives it. The strings own the
  // memory and must live as long as the array is used.
  char* argv[] = {a0.data(), a1.data(), nullptr};
  // Empties the stream so that the next check sees only the second run's output.
  out.str("");
  // This form names no streams, yet the text arrives in out: the streams given to the earlier
  // Execute remain in use.
  ASSERT_TRUE(root.Execute(2, argv));
  // Only x is counted, as argv[0] is left out of the words.
  EXPECT_EQ(out.str(), "out:1");

  // A context given by the caller reaches the action.
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  // Cancelled before the run, so a context already done inside the action can only be the one
  // passed in.
  cancel();
  root.SetContext(ctx);
  root.SetAction([](Command& cmd, const Words&) -> base::Status {
    EXPECT_TRUE(cmd.Context().Done());
    return base::Ok();
  });
  EXPECT_TRUE(root.Execute({}));
}

TEST(Parse, BuiltInHelpAndCompletionCommands) {
  Record rec;
  auto demo = DemoTree(rec);
  Outcome o = RunTree(*demo, {"help", "nope"});  // the demo root accepts any words: help for it
  ASSERT_TRUE(o.status);
  EXPECT_EQ(o.out.rfind("Demo tree\n\n", 0), 0u);

  auto root = ProgramTree(rec);
  o = RunTree(*root, {"completion", "bash"});
  ASSERT_TRUE(o.status) << o.err;
  EXPECT_NE(o.out.find("complete -o default -F _zumira 'zumira'"), std::string::npos);
  // A run adds help options only on its way down; the script still covers every command's.
  auto full = ProgramTree(rec);
  full->InitDefaults();
  // Compares the script from a run with one made from a tree on which InitDefaults was called
  // directly. A command missing its --help in either would make them differ.
  EXPECT_EQ(o.out, CompletionScript(*full, Shell::kBash));
  o = RunTree(*root, {"completion"});
  ASSERT_TRUE(o.status);
  EXPECT_EQ(o.out,
            "Generate the autocompletion script for the specified shell\n"
            "\n"
            "Usage:\n"
            "  zumira completion [command]\n"
            "\n"
            "Available Commands:\n"
            "  bash        Generate the autocompletion script for bash\n"
            "  fish        Generate the autocompletion script for fish\n"
            "  zsh         Generate the autocompletion script for zsh\n"
            "\n"
            "Options:\n"
            "  -h, --help   help for completion\n"
            "\n"
            "Global Options:\n"
            "      --config string   配置文件路径（默认 ~/.zumira/config.json）\n"
            "\n"
            "Use \"zumira completion [command] --help\" for more information about a command.\n");
  o = RunTree(*root, {"completion", "bash", "extra"});
  ASSERT_FALSE(o.status);
  // The shell sub-commands accept no words, and the message gives the full path down to bash.
  EXPECT_EQ(o.status.error().message(), "unknown command \"extra\" for \"zumira completion bash\"");

  // Disabled, and a tree's own "completion" command takes precedence.
  Command top("top");
  // The tree declares its own completion command, so the built-in one must not be added over it.
  top.AddCommand("completion", "mine").SetAction([](Command& c, const Words&) {
    c.Out() << "mine";
    return base::Ok();
  });
  std::ostringstream out, err;
  ASSERT_TRUE(top.Execute({"completion", "bash"}, out, err));
  // bash was passed to the tree's own action as a plain word; with the built-in command a script
  // would have been printed.
  EXPECT_EQ(out.str(), "mine");
  Command bare("bare");
  bare.AddCommand("x").SetAction([](Command&, const Words&) { return base::Ok(); });
  bare.SetCompletionCommandEnabled(false);
  EXPECT_TRUE(bare.Execute({"completion"}, out, err));  // bare has no action: help, success
  EXPECT_EQ(bare.FindChild("completion"), nullptr);
  // Switching completion off leaves the built-in help alone, which the run above added.
  ASSERT_NE(bare.FindChild("help"), nullptr);
  // A null pointer removes the help command at once.
  bare.SetHelpCommand(nullptr);
  EXPECT_EQ(bare.FindChild("help"), nullptr);
  bare.InitDefaults();
  // The removal has to last: InitDefaults must not add the command again.
  EXPECT_EQ(bare.FindChild("help"), nullptr);
  // Only lifts the removal; the InitDefaults call after it is what the test relies on to have the
  // command back.
  bare.RestoreDefaultHelpCommand();
  bare.InitDefaults();
  EXPECT_EQ(bare.FindChild("help")->Short(), "Help about any command");
}

TEST(Parse, DeclarationMistakesThrow) {
  Command c("c");
  c.Options().String("name", 'n', "", "");
  // A name may be declared once per command, even with no short form the second time.
  EXPECT_THROW(c.Options().String("name", "", ""), std::invalid_argument);
  // The name is new but its short form is taken, which would make -n ambiguous.
  EXPECT_THROW(c.Options().Bool("other", 'n', false, ""), std::invalid_argument);
  EXPECT_THROW(c.Options().Bool("", false, ""), std::invalid_argument);
  // An equals sign in a name could not be told from the one that separates name and value.
  EXPECT_THROW(c.Options().Bool("a=b", false, ""), std::invalid_argument);
  // The same name as own option and persistent option of an ancestor: the own one wins.
  Command root("root");
  root.PersistentOptions().String("name", 'n', "", "");
  Command& sub = root.AddCommand("sub");
  // Same name and short form as the root's option but another type, so the reads below show which
  // of the two was used.
  sub.Options().Int("name", 'n', 0, "");
  std::string seen;
  sub.SetAction([&](Command& cmd, const Words&) {
    // GetInt succeeds only on the command's own option, since the inherited one is a string.
    seen = std::to_string(cmd.GetInt("name").value());
    return base::Ok();
  });
  std::ostringstream out, err;
  ASSERT_TRUE(root.Execute({"sub", "-n", "5"}, out, err));
  EXPECT_EQ(seen, "5");
  // The shadowed option of the root is not counted as inherited, so it is not reported a second
  // time under the same name.
  EXPECT_TRUE(sub.InheritedOptions().empty());
}

}  // namespace
}  // namespace zumira::cli::command::testing
