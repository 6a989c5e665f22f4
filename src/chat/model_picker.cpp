// The model picker: profile names offered under the input while "/model" is typed.
#include "base/sanitize.h"
#include "base/strings.h"
#include "chat/screen.h"

namespace zumira::chat {

namespace {

std::string FirstWordOf(std::string_view t) {
  auto words = base::Fields(t);
  return words.empty() ? std::string() : words[0];
}

std::string Lower(std::string_view s) { return base::ToLowerASCII(s); }

}  // namespace

bool modelPickerActive(std::string_view input) {
  std::string t = base::Trim(input);
  if (t.empty() || t[0] != '/') return false;
  // The slash is cut off before comparing the whole word, so "/MODEL x" matches while "/models"
  // and a lone "/" do not. The view points into a temporary that lives only until this expression
  // ends.
  return base::EqualFoldASCII(std::string_view(FirstWordOf(t)).substr(1), "model");
}

std::string modelPickerQuery(std::string_view input) {
  // The words are joined again with single spaces: "/model  a   b" gives the query "a b".
  auto words = base::Fields(input);
  if (words.size() <= 1) return "";
  return base::Trim(base::JoinStrings(std::vector<std::string>(words.begin() + 1, words.end()), " "));
}

bool modelEntryMatchesQuery(std::string_view name, std::string_view query, const config::ModelCfg& profile) {
  if (query.empty()) return true;
  std::string q = Lower(query);
  return Lower(name).find(q) != std::string::npos || Lower(profile.Model).find(q) != std::string::npos ||
         Lower(profile.BaseURL).find(q) != std::string::npos;
}

std::vector<modelPickerEntry> chatScreen::modelPickerMatches(std::string_view input) const {
  if (!modelPickerActive(input) || !cfg) return {};
  std::string q = modelPickerQuery(input);
  std::string active = base::Trim(activeModel);
  // The configured active profile is marked only when the chat has no model of its own set.
  if (active.empty()) active = base::Trim(cfg->Models.Active);
  std::vector<modelPickerEntry> out;
  for (const auto& name : cfg->ModelNames()) {
    auto profile = cfg->Profile(name);
    if (!profile) continue;
    if (modelEntryMatchesQuery(name, q, *profile)) out.push_back({name, name == active});
  }
  return out;
}

std::string applyModelToInput(std::string_view input, std::string_view name) {
  std::string t = base::Trim(input);
  // Keeps the command as typed and replaces all that follows it: "/Model ab" with the name "fast"
  // becomes "/Model fast ".
  if (!t.empty() && t[0] == '/') return FirstWordOf(t) + " " + std::string(name) + " ";
  return "/model " + std::string(name) + " ";
}

std::vector<std::string> modelPickerRows(const std::vector<modelPickerEntry>& matches) {
  std::vector<std::string> rows;
  // One row for each entry in the same order, because listKey uses the selected row's number as an
  // index into the matches.
  for (const auto& e : matches) rows.push_back((e.Active ? "* " : "  ") + base::StripControls(e.Name));
  return rows;
}

}  // namespace zumira::chat
