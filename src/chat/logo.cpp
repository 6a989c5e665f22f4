// The brand logo of the chat's header: five lines of slanted block letters.
#include "base/strings.h"
#include "chat/screen.h"

namespace zumira::chat {

namespace {

// A raw string, so the backslashes of the letters stand as drawn without escaping.
constexpr const char* kLogo = R"( _______        __  __        __  ___        ____        ____         ___  
/__   /        / / / /       /  |/  /       /  _/       / __ \       /   | 
  / /         / / / /       / /|_/ /        / /        / /_/ /      / /| | 
 / /__       / /_/ /       / /  / /       _/ /        / _, _/      / ___ | 
/_____/      \____/       /_/  /_/       /___/       /_/ |_|      /_/  |_| )";

}  // namespace

const std::vector<std::string>& getLogoLines() {
  // Split on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    for (const auto& line : base::Split(kLogo, "\n")) {
      // A line break added at either end of the literal would not become an empty row.
      if (!base::IsBlank(line)) out.push_back(line);
    }
    return out;
  }();
  return lines;
}

}  // namespace zumira::chat
