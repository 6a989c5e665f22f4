// Feeds arbitrary bytes to the .env readers (the store's line form and the lenient loader's) and
// checks that an escaped value reads back as written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "config/dotenv.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumira;
  using fuzz::Check;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto lines = config::splitEnvLines(text);
  for (const auto& line : lines) {
    Check(line.find('\n') == std::string::npos, "store line holds a line feed");
    Check(!base::IsBlank(line), "store line is blank");
    size_t eq = line.find('=');
    if (eq != std::string::npos) (void)config::lookupEnvLines(lines, line.substr(0, eq));
  }

  for (const auto& a : config::parseEnvText(text)) {
    Check(!a.name.empty(), "loader name is empty");
    Check(a.name.find('=') == std::string::npos, "loader name holds '='");
    Check(a.name.find('\n') == std::string::npos && a.value.find('\n') == std::string::npos, "loader line feed");
  }

  // The first line as a value: without quotes, line breaks or outer white space it reads back unchanged.
  std::string value(text.substr(0, text.find('\n')));
  if (value.find_first_of("\"\r\n") == std::string::npos && base::Trim(value) == value) {
    auto got = config::lookupEnvLines(config::splitEnvLines("K=" + config::escapeEnvValue(value) + "\n"), "K");
    Check(got.value == value, "escaped value does not read back");
    Check(got.found == !value.empty(), "found flag");
  }
  return 0;
}
