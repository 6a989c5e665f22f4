#include "slash/line.h"

#include "base/strings.h"

namespace zumira::slash {

std::optional<SlashLine> ParseSlashLine(std::string_view input) {
  std::string t = base::Trim(input);
  if (t.empty() || t[0] != '/') return std::nullopt;
  std::vector<std::string> words = base::Fields(t);
  SlashLine line;
  line.word = base::ToLower(std::string_view(words[0]).substr(1));
  line.args.assign(words.begin() + 1, words.end());
  // The first word ends where its bytes do: Fields keeps each word's bytes as they were.
  line.rest = base::Trim(std::string_view(t).substr(words[0].size()));
  line.text = std::move(t);
  return line;
}

std::string BareHelpAsSlash(std::string_view input) {
  std::string t = base::Trim(input);
  std::string lower = base::ToLowerASCII(t);
  return lower == "help" || lower == "?" ? "/help" : t;
}

}  // namespace zumira::slash
