// The table of slash commands against what reads it: every name and alias dispatches to its own
// entry, is offered by the panel and stands in the help text; no word belongs to two entries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "base/strings.h"
#include "config/config.h"
#include "session/chat_model.h"
#include "slash/commands.h"
#include "slash/help.h"
#include "slash/slash.h"
#include "testing/support.h"

namespace zumira::slash {
namespace {

using ::testing::Contains;
using ::testing::Not;
using ::testing::StartsWith;

// The cast matters because std::toupper is undefined for negative values, which bytes outside
// ASCII have where char is signed.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The words a command is typed with: its name and its aliases.
std::vector<std::string> Words(const SlashCommand& cmd) {
  std::vector<std::string> words = {cmd.Name};
  words.insert(words.end(), cmd.Aliases.begin(), cmd.Aliases.end());
  return words;
}

std::vector<std::string> Names(const std::vector<SlashCommand>& cmds) {
  std::vector<std::string> out;
  for (const auto& c : cmds) out.push_back(c.Name);
  return out;
}

// The map remembers which entry claimed a word first. emplace leaves an existing key alone, so on
// a clash the iterator still points to the earlier owner and the message can name both commands.
// An alias that repeats its own command's name fails as well.
TEST(SlashCommands, NoWordBelongsToTwoEntries) {
  std::map<std::string, std::string> owner;
  for (const auto& cmd : SlashCommands()) {
    ASSERT_TRUE(cmd.run) << cmd.Name;
    EXPECT_EQ(cmd.Name, base::ToLowerASCII(cmd.Name)) << "the typed word is compared in lower case";
    for (const auto& w : Words(cmd)) {
      auto [it, fresh] = owner.emplace(w, cmd.Name);
      EXPECT_TRUE(fresh) << '"' << w << "\" is both /" << it->second << " and /" << cmd.Name;
    }
  }
}

TEST(SlashCommands, EveryWordDispatchesToItsOwnEntry) {
  testing::TempDir dir;
  config::Config cfg;
  for (const auto& cmd : SlashCommands()) {
    for (const auto& w : Words(cmd)) {
      // For a word such as "help" this tries "/help" and "  /HELP ", so neither case nor
      // surrounding blanks may affect the lookup.
      for (const std::string& typed : {"/" + w, "  /" + Upper(w) + " "}) {
        // Addresses are compared, not names: SlashCommands must hand out the same lasting table on
        // each call, and FindSlashCommand must point into it.
        EXPECT_EQ(FindSlashCommand(typed), &cmd) << typed;
        // The commands really run here, so each gets a new chat that no earlier command has
        // touched, with its config path inside the temporary directory. The one cfg is passed by
        // pointer to all of them and has to outlive them.
        session::chatModel m = session::newChat(base::Context::Background(), &cfg, dir.Sub("config.json"), "", "sys");
        slashResult r = handleSlash(m, typed);
        EXPECT_TRUE(r.handled) << typed;
        EXPECT_THAT(r.text, Not(StartsWith("未知指令"))) << typed;
      }
    }
  }
}

// Dispatch needs the whole word: "/model" is a command, "/models-add" is not, although the panel
// accepts beginnings of words. The expected reply takes its word from ParseSlashLine, so the
// parser and the reply must agree on how it is spelled.
TEST(SlashCommands, UnknownWordsNameThemselves) {
  config::Config cfg;
  session::chatModel m = session::newChat(base::Context::Background(), &cfg, "/tmp/z/config.json", "", "sys");
  for (const char* typed : {"/helpx", "/Qu", "/ q", "/?x", "/models-add"}) {
    EXPECT_EQ(FindSlashCommand(typed), nullptr) << typed;
    auto line = ParseSlashLine(typed);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(handleSlash(m, typed).text, "未知指令 /" + line->word + "。输入 /help 查看列表。") << typed;
  }
}

TEST(SlashCommands, EveryWordIsOfferedByThePanel) {
  EXPECT_EQ(Names(slashMatches("/")), Names(SlashCommands())) << "\"/\" offers the whole table in its order";
  for (const auto& cmd : SlashCommands()) {
    for (const auto& w : Words(cmd)) {
      EXPECT_THAT(Names(slashMatches("/" + Upper(w))), Contains(cmd.Name)) << w;
      // A single leading byte is enough for an offer. Contains is used since several commands may
      // start alike.
      EXPECT_THAT(Names(slashMatches("/" + w.substr(0, 1))), Contains(cmd.Name)) << w;
    }
    EXPECT_THAT(slashMatches("/" + cmd.Name + " x"), ::testing::IsEmpty()) << "an argument leaves no match";
  }
}

// The help text, read back: each command's head line ("  /name usage") in table order, and the
// aliases its "别名：" line lists.
TEST(SlashCommands, EveryCommandAndAliasStandsInTheHelp) {
  std::vector<std::string> lines = base::Split(SlashHelpText(), "\n");
  size_t at = 0;
  for (const auto& cmd : SlashCommands()) {
    std::string head = "  /" + cmd.Name + (cmd.usage.empty() ? "" : " " + std::string(cmd.usage));
    // The search starts just past the previous head line, so a command that stands in the help out
    // of table order is not found and fails the test.
    auto found = std::find(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(), head);
    ASSERT_NE(found, lines.end()) << head << " (after line " << at << ")";
    at = static_cast<size_t>(found - lines.begin()) + 1;
    std::vector<std::string> aliases;
    // Lines indented by four spaces belong to the current command. The next head line has only
    // two, which ends the loop before another command's aliases are read.
    for (size_t i = at; i < lines.size() && lines[i].starts_with("    "); ++i) {
      if (lines[i].starts_with("    别名："))
        aliases = base::Split(lines[i].substr(std::string("    别名：").size()), "、");
    }
    if (cmd.Aliases.empty()) continue;
    for (const auto& a : cmd.Aliases) EXPECT_THAT(aliases, Contains("/" + a)) << cmd.Name;
    // Together with the loop above, equal counts mean that the help lists no alias the table
    // lacks.
    EXPECT_EQ(aliases.size(), cmd.Aliases.size()) << cmd.Name;
  }
}

// The typed word gives way to the full name and one space, whether or not it began with a slash.
// Blanks around the arguments go but those between them stay: "/mo  gpt " becomes "/model gpt",
// while "/m a  b" keeps both inner spaces. The wide space U+3000 also separates word from
// argument.
TEST(SlashCommands, CompletionKeepsTheArgumentsTyped) {
  const SlashCommand* model = FindSlashCommand("/model");
  ASSERT_NE(model, nullptr);
  struct Case {
    const char* input;
    const char* want;
  } cases[] = {
      {"/mo", "/model "},         {"/mo  gpt ", "/model gpt"},     {"/", "/model "}, {"x", "/model "}, {"", "/model "},
      {"/m a  b", "/model a  b"}, {"/m\u3000名称", "/model 名称"},
  };
  for (const auto& c : cases) EXPECT_EQ(applySlashToInput(c.input, *model), c.want) << c.input;
}

}  // namespace
}  // namespace zumira::slash
