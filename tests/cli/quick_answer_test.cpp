// The answers given without the command tree: which words get one, and what is written.
#include "cli/quick_answer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/commands.h"

namespace zumira::cli {
namespace {

struct Answer {
  bool answered;
  std::string written;
};

Answer Ask(std::vector<const char*> words, std::string_view root_help) {
  words.insert(words.begin(), "zumira");
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  Answer a{AnswerQuickly(static_cast<int>(words.size()), words.data(), root_help, fds[1]), ""};
  ::close(fds[1]);
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) a.written.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  return a;
}

TEST(QuickAnswer, OnlyTheBareHelpAndVersionWordsAreAnswered) {
  const std::string help = "帮助\nUsage:\n  zumira [command]\n";
  for (const char* word : {"-h", "--help"}) {
    Answer a = Ask({word}, help);
    EXPECT_TRUE(a.answered) << word;
    EXPECT_EQ(a.written, help) << word;
  }
  for (const char* word : {"--version", "version"}) {
    Answer a = Ask({word}, help);
    EXPECT_TRUE(a.answered) << word;
    EXPECT_EQ(a.written, VersionLine()) << word;
  }
  // Anything else is the tree's: more words, other spellings, options of the root.
  const std::vector<std::vector<const char*>> others = {
      {},       {"-h", "order"}, {"order", "-h"}, {"version", "--check"}, {"-hc"}, {"--help=true"},
      {"help"}, {"-H"},          {"--versions"},  {"-p", "-h"},           {""},    {"-h", "--"},
  };
  for (const auto& words : others) {
    Answer a = Ask(words, help);
    EXPECT_FALSE(a.answered) << (words.empty() ? "(none)" : words[0]);
    EXPECT_EQ(a.written, "");
  }
  // Without a rendered help text, -h is the tree's too.
  Answer a = Ask({"-h"}, "");
  EXPECT_FALSE(a.answered);
  EXPECT_EQ(a.written, "");
}

}  // namespace
}  // namespace zumira::cli
