// Saved conversations: one file per conversation in a private folder of the configuration
// directory, holding the messages and the order registry, so a later chat or one-shot run can go
// on with it. Files are data only: a file that is damaged, too large, not a regular file, another
// user's or of another version is reported and skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "model/msg.h"
#include "model/order_registry.h"

namespace zumira::model {

inline constexpr int kConversationVersion = 1;
inline constexpr size_t kMaxConversations = 50;
inline constexpr size_t kMaxConversationBytes = 8u << 20;

struct Conversation {
  std::string id;       // the file's name without ".json"; NewConversationID()
  int64_t updated = 0;  // seconds since the epoch of the last save
  std::vector<Msg> history;
  std::vector<orderEntry> orders;
};

// The store's folder under a configuration directory ("<dir>/conversations").
std::string ConversationsDir(const std::string& config_dir);
// A fresh id: the local time and a random suffix ("20261216-050912-3fa9c1").
std::string NewConversationID();

// The file text of a conversation, and a conversation from such a text; the decoder refuses
// another version, roles other than user and assistant, and order ids that are empty, long or
// carry control characters.
std::string EncodeConversation(const Conversation& c);
base::Result<Conversation> DecodeConversation(std::string_view text);

// Writes the conversation (the folder 0700, the file 0600, atomically), then removes the oldest
// saved conversations beyond kMaxConversations.
base::Status SaveConversation(const std::string& dir, const Conversation& c);

struct ConversationList {
  std::vector<Conversation> items;    // newest first
  std::vector<std::string> problems;  // one line per file skipped
};
// Every readable conversation of the folder; a missing folder is an empty list.
ConversationList ListConversations(const std::string& dir);

// The first user message, controls removed, on one line, at most max_chars characters (then "…").
std::string FirstPrompt(const Conversation& c, size_t max_chars);

}  // namespace zumira::model
