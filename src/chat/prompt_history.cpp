/*
 * Keeps prompts in a file of JSON strings, one to a line with the newest last, and searches them.
 * Add filters the line, then reads, merges and writes the file under a lock, so chats running side
 * by side keep each other's entries. A line that is refused still returns Ok. Reading and adding
 * both drop the oldest entries beyond kPromptHistoryMax.
 */
#include "chat/prompt_history.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/strings.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zumira::chat {

namespace {

// A longer prompt is not kept; the file of the newest entries then stays well under the limit
// on what is read (a line break or quote takes two bytes in the file).
constexpr size_t kMaxEntryBytes = 8u << 10;
// Each entry is counted as 2 * 8192 = 16384 bytes, with one entry and 1 MiB to spare.
constexpr std::uintmax_t kMaxFileBytes = 2 * kMaxEntryBytes * (kPromptHistoryMax + 1) + (1u << 20);
constexpr size_t kKeyShapeMin = 32;  // a run of token characters this long looks like a key

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsTokenChar(char c) { return IsAlnum(c) || c == '-' || c == '_' || c == '+' || c == '/' || c == '='; }

// A word with the prefix counts from 3 + 16 = 19 characters on; others need 32 with both a letter
// and a digit, so a long plain word or a row of dashes passes.
bool LooksLikeKey(std::string_view word) {
  if (word.starts_with("sk-") && word.size() >= 3 + 16) return true;
  if (word.size() < kKeyShapeMin) return false;
  bool letter = false, digit = false;
  for (char c : word) {
    letter |= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    digit |= c >= '0' && c <= '9';
  }
  return letter && digit;
}

std::vector<std::string> ReadEntries(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxFileBytes) return {};
  auto text = platform::ReadFile(path);
  if (!text) return {};
  std::vector<std::string> out;
  for (const std::string& line : base::Split(*text, "\n")) {
    // With exceptions turned off, a damaged line or the empty piece after the last line break
    // gives a value that is no string and is skipped.
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_string() && j.get_ref<const std::string&>().size() <= kMaxEntryBytes) out.push_back(j.get<std::string>());
  }
  if (out.size() > kPromptHistoryMax) out.erase(out.begin(), out.end() - kPromptHistoryMax);
  return out;
}

// JSON escapes line breaks, which keeps an entry on one line; invalid UTF-8 is replaced, as dump
// would otherwise throw.
std::string Serialize(const std::vector<std::string>& entries) {
  std::string out;
  for (const auto& e : entries)
    out += nlohmann::json(e).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  return out;
}

}  // namespace

bool carriesSecret(std::string_view line) {
  const std::vector<std::string> words = base::Fields(line);
  // Judged by the command's wording, because a key given here may be too short or plain for
  // LooksLikeKey.
  if (words.size() >= 2 && base::EqualFoldASCII(words[0], "/models")) {
    if (base::EqualFoldASCII(words[1], "auth") && words.size() >= 3 && words[2] == "paste-key") return true;
    for (const auto& w : words) {
      if (w == "--api-key" || w.starts_with("--api-key=")) return true;
    }
  }
  for (size_t i = 0; i < line.size();) {
    size_t j = i;
    while (j < line.size() && IsTokenChar(line[j])) ++j;
    if (j > i && LooksLikeKey(line.substr(i, j - i))) return true;
    // j stands on the character that ended the run, or at the end, so the next run starts after
    // it.
    i = j + 1;
  }
  return false;
}

std::string promptHistory::pathIn(const std::string& dir) { return platform::Join(dir, "prompt_history.jsonl"); }

void promptHistory::Load() { entries_ = ReadEntries(path_); }

base::Status promptHistory::Add(std::string_view line) {
  std::string entry = base::Trim(line);
  if (entry.empty() || entry.size() > kMaxEntryBytes || carriesSecret(entry)) return base::Ok();
  if (auto st = platform::MkdirAll(platform::Dir(path_), 0700); !st) return base::Fail(st.error());
  auto lock = platform::FileLock::Acquire(path_);
  if (!lock) return base::Fail(lock.error());
  // Read again under the lock, as entries_ may lack what another process added since Load.
  std::vector<std::string> merged = ReadEntries(path_);
  // Only a repeat of the newest entry is dropped; a, b, a keeps all three.
  if (merged.empty() || merged.back() != entry) merged.push_back(std::move(entry));
  if (merged.size() > kPromptHistoryMax) merged.erase(merged.begin(), merged.end() - kPromptHistoryMax);
  // Set before writing, so this session has the entry even if the write fails.
  entries_ = merged;
  return platform::WritePrivateFile(path_, Serialize(merged));
}

// The bound is exclusive: passing the last hit, say 5, goes on at 4. A bound beyond the list
// starts at the newest entry, and an empty query matches at once.
int findOlderEntry(const std::vector<std::string>& entries, std::string_view query, int before) {
  for (int i = std::min(before, static_cast<int>(entries.size())) - 1; i >= 0; --i) {
    if (entries[static_cast<size_t>(i)].find(query) != std::string::npos) return i;
  }
  return -1;
}

}  // namespace zumira::chat
