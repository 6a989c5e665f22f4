// The manual page generated from a command tree, rendered by man(1) itself.
#include "cli/command/manpage.h"

#include <gtest/gtest.h>

#include <string>

#include "example_tree.h"
#include "testing/support.h"

namespace zumira::cli::command::testing {
namespace {

using zumira::testing::RunOptions;
using zumira::testing::TempDir;

// The page as man -l prints it (plain text, wide enough that nothing wraps).
std::string Rendered(const std::string& roff) {
  TempDir dir;
  std::string file = dir.path() + "/demo.1";
  zumira::testing::WriteFileOrDie(file, roff);
  RunOptions opts;
  opts.home = dir.path();
  opts.env = {{"MANWIDTH", "200"}, {"LANG", "C.UTF-8"}};
  auto r = zumira::testing::Run("/usr/bin/man", {"-l", file}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

TEST(ManPage, ListsTheVisibleTreeAndRendersTextAsWritten) {
  Record rec;
  auto root = DemoTree(rec);
  // Text that roff would otherwise read as requests or escapes.
  root->AddCommand("odd", ".so /etc/passwd\n'br \\fBnot bold\\fR -x").SetAction(Recorder(rec));
  root->InitDefaults();
  ManPageInfo info{
      .source = "demo 1.0",
      .sections = {{"Files", "", {{"~/.demo/config", "the configuration"}}}, {"Exit status", "0 done\n1 failed", {}}}};
  std::string page = Rendered(ManPage(*root, info));

  for (const char* want : {"NAME",
                           "demo - Demo tree",
                           "SYNOPSIS",
                           "OPTIONS",
                           "-v, --verbose",
                           "COMMANDS",
                           "demo run <job> [options]",
                           "Aliases: r, start.",
                           "-n, --retries int",
                           "how many `times` to retry (default 1)",
                           "--mode string",
                           "run mode (default fast)",
                           "demo group <command>",
                           "demo group leaf <a>",
                           "-l, --level int",
                           "demo group strict",
                           "FILES",
                           "~/.demo/config",
                           "the configuration",
                           "EXIT STATUS",
                           "0 done",
                           "1 failed",
                           ".so /etc/passwd",
                           "'br \\fBnot bold\\fR -x",
                           "demo 1.0"}) {
    EXPECT_NE(page.find(want), std::string::npos) << want << "\n" << page;
  }
  // Hidden commands and options, the topic without an action and the built-in help stay out.
  for (const char* unwanted : {"secret", "demo topic", "demo completion", "help for run"}) {
    EXPECT_EQ(page.find(unwanted), std::string::npos) << unwanted << "\n" << page;
  }
}

}  // namespace
}  // namespace zumira::cli::command::testing
