// Completion scripts: checked by the shells themselves where installed (bash always is; zsh and
// fish are run when present), and structurally otherwise.
#include "cli/command/completion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "base/strings.h"
#include "example_tree.h"
#include "testing/support.h"

namespace zumira::cli::command::testing {
namespace {

using zumira::testing::RunOptions;
using zumira::testing::RunResult;
using zumira::testing::TempDir;

// Builds the tree afresh for each script. Nothing is executed here, so InitDefaults has to add the
// built-in help options and completion command first. The actions hold a reference to rec, which
// is harmless because only text leaves this function.
std::string Script(Shell shell) {
  Record rec;
  auto root = ProgramTree(rec);
  root->InitDefaults();
  return CompletionScript(*root, shell);
}

// Tries three fixed directories in order instead of searching PATH and returns the first
// executable match. An empty result means the shell is not installed, and the callers turn that
// into a skip.
std::string FindShell(const char* name) {
  for (std::string dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
  }
  return "";
}

// Every shell run gets the test's temporary directory as its home, so scripts, drivers and home
// all sit in one place that belongs to the test.
RunResult RunShell(const std::string& shell, const std::vector<std::string>& args, const TempDir& home) {
  RunOptions opts;
  opts.home = home.path();
  return zumira::testing::Run(shell, args, opts);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Completion, ScriptsNameNestedCommandsAndOptions) {
  for (Shell shell : {Shell::kBash, Shell::kZsh, Shell::kFish}) {
    std::string s = Script(shell);
    // The quotes are part of the text sought. 'paste-key' with its opening quote cannot be
    // satisfied by 'zumira models auth paste-key', so the candidate and the command path are
    // checked separately.
    for (const char* part : {"'zumira order create'", "'zumira models auth paste-key'", "'paste-key'", "'products'"}) {
      EXPECT_TRUE(Has(s, part)) << static_cast<int>(shell) << " lacks " << part;
    }
    // fish declares an option by its bare name after -l, while the other two scripts list the word
    // as typed: product is sought as -l 'product' or as '--product'.
    for (const char* opt : {"product", "coupon", "config", "help", "lat"}) {
      std::string part = shell == Shell::kFish ? std::string("-l '") + opt + "'" : std::string("'--") + opt + "'";
      EXPECT_TRUE(Has(s, part)) << static_cast<int>(shell) << " lacks " << part;
    }
    // The same split holds for short forms: fish has -s 'p', bash and zsh have '-p'.
    for (const char* opt : {"p", "h"}) {
      std::string part = shell == Shell::kFish ? std::string("-s '") + opt + "'" : std::string("'-") + opt + "'";
      EXPECT_TRUE(Has(s, part)) << static_cast<int>(shell) << " lacks " << part;
    }
    // The hidden completion command is followed but not offered.
    EXPECT_TRUE(Has(s, "'zumira completion'"));
  }
  std::string bash = Script(Shell::kBash);
  EXPECT_TRUE(Has(bash, "complete -o default -F _zumira 'zumira'"));
  // All three spellings of help must lead to the same path, so completion after an alias continues
  // as it would after the name.
  EXPECT_TRUE(Has(bash, "'help'|'h'|'?') __zumira_next='zumira help'"));
  // Aliases directly follow the name they belong to, as in help, h, ?. The hidden completion
  // command would sort before config but is absent.
  EXPECT_TRUE(Has(bash,
                  "__zumira_subs=('config' 'help' 'h' '?' 'install' 'login' 'logout' 'mcp' 'menu' 'model' "
                  "'models' 'order' 'product' 'products' 'skills' 'store' 'version')"));
  // These options consume the following word. Bool options such as --help must stay out, or the
  // script would skip a sub-command name as if it were a value.
  EXPECT_TRUE(Has(bash, "__zumira_valued=('--config' '--coupon' '--lat' '--lng' '--product' '-p')"));
  std::string zsh = Script(Shell::kZsh);
  // rfind with position 0 tests for a prefix. zsh's completion system looks for the #compdef tag
  // on the first line of the file, so nothing may come before it.
  EXPECT_EQ(zsh.rfind("#compdef zumira\n", 0), 0u);
  EXPECT_TRUE(Has(zsh, "compdef _zumira 'zumira'"));
  EXPECT_TRUE(Has(zsh, "compadd -- \"${__zumira_subs[@]}\""));
  std::string fish = Script(Shell::kFish);
  // fish expands the -a argument a second time, hence the quoted word inside the quotes. The -f
  // keeps file names out of a list of sub-commands.
  EXPECT_TRUE(Has(fish,
                  "complete -c 'zumira' -f -n '__zumira_at_subs \\'zumira order\\'' -a '\\'create\\'' -d "
                  "'创建订单'"));
  // The -r marks an option that needs a value.
  EXPECT_TRUE(Has(fish,
                  "complete -c 'zumira' -n '__zumira_at \\'zumira order create\\'' -s 'p' -l 'product' -r -d "
                  "'商品，格式 productId:skuCode[:amount]，可重复'"));
  // A bool option has no -r: its name is followed directly by the description.
  EXPECT_TRUE(Has(fish, "complete -c 'zumira' -n '__zumira_at \\'zumira version\\'' -l 'check' -d"));
  EXPECT_FALSE(Has(fish, "-a '\\'completion\\''"));
}

// One completion request and its expected answer, used by both the bash and the fish test. Empty
// candidates mean that the script itself offers nothing.
struct Want {
  std::vector<std::string> words;  // the command line; the last word is being completed
  std::string candidates;          // space-separated
};

// A last word of "" stands for a cursor after a space, so it lists what may come next, while "or"
// is completed in place. "--" leaves only long forms and "-" brings in short ones too, each after
// its long form. The bash test compares these strings exactly, so their order matters.
const Want kWants[] = {
    {{"zumira", ""},
     "config help h ? install login logout mcp menu model models order product products skills store version"},
    {{"zumira", "or"}, "order"},
    {{"zumira", "mo"}, "model models"},
    {{"zumira", "order", ""}, "cancel create detail preview"},
    {{"zumira", "order", "create", "--"}, "--config --coupon --help --lat --lng --product"},
    {{"zumira", "order", "create", "-"}, "--config --coupon --help -h --lat --lng --product -p"},
    {{"zumira", "--config", "x", "models", "auth", ""}, "env paste-key"},
    {{"zumira", "models", "--config", "x", "auth", "paste-key", "--k"}, "--key"},
    {{"zumira", "-"}, "--config --continue -c --help -h --prompt -p"},
    {{"zumira", "version", "--"}, "--check --config --help"},
    {{"zumira", "store", "1", ""}, ""},               // positional words: left to the shell
    {{"zumira", "order", "create", "-p", ""}, ""},    // an option's value
    {{"zumira", "order", "foo", ""}, ""},             // a word that names no sub-command ends the descent
    {{"zumira", "completion", ""}, "bash fish zsh"},  // hidden, but followed
    {{"zumira", "h", ""}, ""},
    {{"zumira", "?"}, "?"},
};

// Joins the words from an index on with single spaces. A last empty word leaves a trailing space,
// so {"zumira", "order", ""} becomes "zumira order ", which is how fish sees that a new word has
// begun.
std::string Joined(const std::vector<std::string>& words, size_t from) {
  std::string out;
  for (size_t i = from; i < words.size(); ++i) out += (i > from ? " " : "") + words[i];
  return out;
}

TEST(Completion, BashCompletesAtEveryLevel) {
  std::string bash = FindShell("bash");
  if (bash.empty()) GTEST_SKIP() << "no bash";
  TempDir home;
  zumira::testing::WriteFileOrDie(home.Sub("z.bash"), Script(Shell::kBash));
  // With -n bash only parses the script, so a syntax error shows up here and not as odd output
  // from the driver.
  RunResult r = RunShell(bash, {"-n", home.Sub("z.bash")}, home);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  // The function c plays the part of readline. COMP_CWORD is a zero-based index: for zumira, order
  // and "" there are 3 arguments and the word being completed is number 2. The echo prints a line
  // even for an empty reply, which keeps output lines in step with the rows.
  std::string driver = "source " + home.Sub("z.bash") +
                       "\nc() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(( $# - 1 )); COMPREPLY=(); _zumira;"
                       " echo \"${COMPREPLY[*]}\"; }\n";
  for (const Want& w : kWants) {
    std::string call = "c";
    // The single quotes keep an empty word as an argument of its own and stop bash from expanding
    // "?" as a pattern. The words in the table must therefore contain no single quote.
    for (const auto& word : w.words) call += " '" + word + "'";
    driver += call + "\n";
  }
  // bash splits "--config=x" at "=" (COMP_WORDBREAKS): the value is skipped all the same.
  driver += "c zumira --config = x or\n";
  zumira::testing::WriteFileOrDie(home.Sub("drive.sh"), driver);
  r = RunShell(bash, {home.Sub("drive.sh")}, home);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The exit status is that of the last command, so an error in an earlier call would show only on
  // stderr.
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = base::Split(r.out, "\n");
  // The two extra entries are the --config = x call and the empty piece after the final newline.
  ASSERT_EQ(lines.size(), std::size(kWants) + 2) << r.out;
  for (size_t i = 0; i < std::size(kWants); ++i) {
    EXPECT_EQ(lines[i], kWants[i].candidates) << Joined(kWants[i].words, 0);
  }
  // Here "or" completes to order only if both "=" and "x" were skipped as belonging to --config.
  EXPECT_EQ(lines[std::size(kWants)], "order");
}

TEST(Completion, ZshScriptParsesAndCompletes) {
  std::string zsh = FindShell("zsh");
  if (zsh.empty()) GTEST_SKIP() << "zsh not installed; its script is checked structurally only";
  TempDir home;
  zumira::testing::WriteFileOrDie(home.Sub("_zumira"), Script(Shell::kZsh));
  // As for bash, -n checks the syntax without running anything.
  RunResult r = RunShell(zsh, {"-n", home.Sub("_zumira")}, home);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Outside a completion widget: stand-ins for compdef, compadd and _files.
  std::string driver =
      "compdef() { :; }\ncompadd() { [[ $1 == -- ]] && shift; print -r -- \"$*\"; }\n"
      "_files() { print -r -- FILES; }\nsource " +
      home.Sub("_zumira") + "\nc() { local -a words; words=(\"$@\"); local CURRENT=$#; _zumira; }\n";
  // zsh arrays count from one, so CURRENT=$# in the driver points at the last word. The last call
  // completes a positional word, where the script has to hand over to _files.
  driver += "c zumira ''\nc zumira order create -\nc zumira --config=x models auth ''\nc zumira store 1 ''\n";
  zumira::testing::WriteFileOrDie(home.Sub("drive.zsh"), driver);
  // The -f skips the user's zsh start-up files, which could otherwise change the options or
  // functions the driver relies on.
  r = RunShell(zsh, {"-f", home.Sub("drive.zsh")}, home);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "config help h ? install login logout mcp menu model models order product products skills store version\n"
            "--config --coupon --help -h --lat --lng --product -p\n"
            "env paste-key\n"
            "FILES\n");
}

TEST(Completion, FishScriptParsesAndCompletes) {
  std::string fish = FindShell("fish");
  if (fish.empty()) GTEST_SKIP() << "fish not installed; its script is checked structurally only";
  TempDir home;
  zumira::testing::WriteFileOrDie(home.Sub("z.fish"), Script(Shell::kFish));
  RunResult r = RunShell(fish, {"-n", home.Sub("z.fish")}, home);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string driver = "source " + home.Sub("z.fish") + "\n";
  // Some rows are skipped below, so the rows that were really asked are kept here to pair with the
  // output lines. The pointers stay valid because kWants is a namespace-level array.
  std::vector<const Want*> used;
  for (const Want& w : kWants) {
    if (w.candidates.empty()) continue;   // fish then offers files of the working directory
    if (w.words.back() == "?") continue;  // fish reads a typed "?" as a wildcard itself
    // fish's own prefix matching may add fuzzy matches; compare exact-prefix ones only.
    driver += "complete -C" + std::string("'") + Joined(w.words, 0) + "' | string split -f1 \\t | string join ' '\n";
    // Must be pushed exactly when a driver line is added, or every later comparison is off by one
    // row.
    used.push_back(&w);
  }
  zumira::testing::WriteFileOrDie(home.Sub("drive.fish"), driver);
  r = RunShell(fish, {"--no-config", home.Sub("drive.fish")}, home);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = base::Split(r.out, "\n");
  // The one extra entry is the empty piece after the last newline.
  ASSERT_EQ(lines.size(), used.size() + 1) << r.out;
  for (size_t i = 0; i < used.size(); ++i) {
    // fish sorts candidates itself and lists "--x" before "-x"; compare as sets.
    auto sorted = [](std::string s) {
      // Sorting both sides drops the order but keeps duplicates, so a candidate offered twice
      // still fails.
      std::vector<std::string> v = base::Fields(s);
      std::sort(v.begin(), v.end());
      return v;
    };
    EXPECT_EQ(sorted(lines[i]), sorted(used[i]->candidates)) << Joined(used[i]->words, 0);
  }
}

}  // namespace
}  // namespace zumira::cli::command::testing
