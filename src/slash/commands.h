// The table of slash commands: what each is called, how it is typed and described, when it may
// run, and what it does. Dispatch, the suggestion panel, completion, the help text and the login
// check all read it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "session/chat_model.h"
#include "slash/line.h"
#include "slash/slash.h"

namespace zumira::slash {

struct SlashCommand {
  std::string Name;                    // without the slash
  std::vector<std::string> Aliases{};  // without slashes; "" stands for "/" alone
  std::string_view Desc{};             // one line, shown in the suggestion panel
  std::string_view usage{};            // the arguments as the help text writes them after the name, may be ""
  std::string_view about{};            // the help text's description
  std::string_view params{};           // the help text's arguments line; "" when `more` describes them
  std::string_view more{};             // further help lines (sub-commands, examples), may be ""
  bool needs_login = true;             // its background work runs only after the order-service login is checked
  // The chat runs it at once during a turn instead of queueing it; such a command starts no work and
  // adds nothing to the history, which the turn in flight owns.
  bool during_turn = false;
  slashResult (*run)(session::chatModel& m, const SlashLine& line) = nullptr;
};

// Every command, in the order of the suggestion panel and the help text.
const std::vector<SlashCommand>& SlashCommands();

// The command a slash line names by its name or an alias, or nullptr. The empty alias is "/" typed
// alone: "/" followed by more text has no command word.
const SlashCommand* FindSlashCommand(const SlashLine& line);
// FindSlashCommand for a line as typed; nullptr also when it is no slash line.
const SlashCommand* FindSlashCommand(std::string_view input);

// The suggestion panel's choice: whether the command's name or an alias begins with the query
// (lower case); an empty query matches every command.
bool entryMatchesQuery(const SlashCommand& cmd, std::string_view query);
// The commands offered for an input: everything after the "/" is the query, so an argument typed
// after the word leaves none.
std::vector<SlashCommand> slashMatches(std::string_view input);
// The input after tab picks cmd: its name and a space, followed by the arguments already typed.
std::string applySlashToInput(std::string_view input, const SlashCommand& cmd);

}  // namespace zumira::slash
