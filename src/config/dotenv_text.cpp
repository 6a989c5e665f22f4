// Reading and writing .env text: the store's strict line form and the loader's lenient one.
#include "base/strings.h"
#include "config/dotenv.h"

namespace zumira::config {
namespace {

// One matching pair at most comes off, so "'a'" loses its double quotes and keeps the single ones.
// The size check keeps a value that is a lone quote character from matching itself as both ends.
std::string_view StripOuterQuotes(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

}  // namespace

// Returns the non-blank lines in file order, with their own leading and trailing spaces kept.
std::vector<std::string> splitEnvLines(std::string_view text) {
  std::string normalized = base::ReplaceAll(text, "\r\n", "\n");
  std::vector<std::string> lines;
  size_t start = 0;
  // When the text ends in a newline, the last pass sees an empty line, which the blank check
  // drops.
  while (start <= normalized.size()) {
    size_t end = normalized.find('\n', start);
    if (end == std::string::npos) end = normalized.size();
    std::string_view line(normalized.data() + start, end - start);
    if (!base::IsBlank(line)) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// The match is exact: for key FOO, "FOO=1" belongs, while "FOOBAR=1", "FOO =1" and " FOO=1" do
// not. The length test comes first because line[k.size()] must exist.
bool envLineBelongsTo(std::string_view line, std::string_view key) {
  std::string_view k = base::TrimView(key);
  if (k.empty()) return false;
  return line.size() > k.size() && line.starts_with(k) && line[k.size()] == '=';
}

// The first line that belongs to the key decides, even when its value is empty; the flag is then
// false, and later lines for the same key are not looked at.
DotEnvValue lookupEnvLines(const std::vector<std::string>& lines, std::string_view key) {
  for (const auto& line : lines) {
    if (!envLineBelongsTo(line, key)) continue;
    std::string_view rest = std::string_view(line).substr(base::TrimView(key).size() + 1);
    std::string value(StripOuterQuotes(base::TrimView(rest)));
    return {value, !value.empty()};
  }
  return {};
}

// An empty value is written as a pair of quotes; a value with none of the listed characters is
// written bare.
std::string escapeEnvValue(std::string_view value) {
  if (value.empty()) return "\"\"";
  if (value.find_first_of(" #\t\"'=$") == std::string_view::npos) return std::string(value);
  return "\"" + base::ReplaceAll(value, "\"", "\\\"") + "\"";
}

// Splits at the first '=', so "A=b=c" gives A and "b=c", and " FOO = 'bar'" gives FOO and "bar". A
// repeated name yields one entry per line, in file order; choosing between them is left to the
// caller.
std::vector<EnvAssignment> parseEnvText(std::string_view text) {
  std::vector<EnvAssignment> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = base::TrimView(text.substr(start, end - start));
    // Advanced before the checks below, because each `continue` would otherwise read the same line
    // again forever.
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string name = base::Trim(line.substr(0, eq));
    if (name.empty()) continue;
    out.push_back({std::move(name), std::string(StripOuterQuotes(base::TrimView(line.substr(eq + 1))))});
  }
  return out;
}

}  // namespace zumira::config
