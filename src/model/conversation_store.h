// Saved conversations: one file per conversation in a private folder of the configuration
// directory, holding the messages and the order registry with what the ordering guard knows, so a
// later chat or one-shot run can go on with it. Files are data only: a file that is damaged, too
// large, not a regular file, another user's or of another version is reported and skipped.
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
// What a file may hold of the guard's knowledge: stores, products (all stores together), and the
// bytes of a name.
inline constexpr size_t kMaxSavedShops = 200;
inline constexpr size_t kMaxSavedProducts = 2000;
inline constexpr size_t kMaxSavedNameBytes = 256;

struct Conversation {
  std::string id;       // the file's name without ".json"; NewConversationID()
  int64_t updated = 0;  // seconds since the epoch of the last save
  std::vector<Msg> history;
  std::vector<orderEntry> orders;
  guardKnowledge guard;  // empty in files written before it was kept
};

// The store's folder under a configuration directory ("<dir>/conversations").
std::string ConversationsDir(const std::string& config_dir);
// A fresh id: the local time and a random suffix ("20261216-050912-3fa9c1").
std::string NewConversationID();

// The file text of a conversation, and a conversation from such a text; the decoder refuses
// another version, roles other than user and assistant, order ids and variant codes that are
// empty, long or carry control characters, zero store or product ids, names that are long or carry
// control characters, and more stores or products than the limits above. The encoder leaves out
// the guard's entries the decoder would refuse, and those beyond the limits.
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
// One line of a list of conversations: the local time of the last save, the first prompt
// (FirstPrompt) and the number of orders when there are any.
std::string ConversationLabel(const Conversation& c, size_t max_chars);

}  // namespace zumira::model
