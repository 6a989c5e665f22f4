// The one reading of a line typed to the chat or the one-shot run: whether it is a slash command,
// its command word and its arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zumira::slash {

// A line whose trimmed text begins with "/".
struct SlashLine {
  std::string text;               // the trimmed line
  std::string word;               // the first word without its "/", in lower case; "" for "/" and "/ …"
  std::vector<std::string> args;  // the further whitespace-separated words
  std::string rest;               // the text after the first word, trimmed (spacing inside kept)
};

// The slash line in `input`, or nothing when its trimmed text is empty or does not begin with "/".
std::optional<SlashLine> ParseSlashLine(std::string_view input);

// "help" or "?" typed without the slash (any case) stands for "/help"; any other text is returned
// trimmed as it is.
std::string BareHelpAsSlash(std::string_view input);

}  // namespace zumira::slash
