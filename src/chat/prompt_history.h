// The prompts the chat has sent, kept in a file of the configuration directory so that a later
// chat can recall them: newest last, at most kPromptHistoryMax, a prompt repeated right after
// itself kept once, nothing that carries a secret, no prompt longer than 8 KiB. Each addition reads the file, adds to
// it and writes it back under the file's lock, so two chats open at once both keep their prompts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zumira::chat {

inline constexpr size_t kPromptHistoryMax = 1000;

// True for a line that must not be stored: a model command that carries a key, or any word
// shaped like a key or token.
bool carriesSecret(std::string_view line);

class promptHistory {
 public:
  explicit promptHistory(std::string path) : path_(std::move(path)) {}
  // The file in dir.
  static std::string pathIn(const std::string& dir);

  // Reads the file; a missing, damaged or oversized file gives no entries, and a damaged line is
  // skipped.
  void Load();
  // Stores line (trimmed), unless it is empty, too long or carries a secret, merged with what other chats
  // stored since; Entries then holds the merged list.
  base::Status Add(std::string_view line);
  const std::vector<std::string>& Entries() const { return entries_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> entries_;  // oldest first
};

// The newest entry before index `before` that contains query, -1 when none.
int findOlderEntry(const std::vector<std::string>& entries, std::string_view query, int before);

}  // namespace zumira::chat
