// Saved conversations: the round trip, the cap, and files the store must skip.
#include "model/conversation_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/support.h"

namespace zumira::model {
namespace {

using testing::TempDir;

Conversation Sample(std::string id, int64_t updated) {
  Conversation c;
  c.id = std::move(id);
  c.updated = updated;
  c.history = {{"user", "一杯拿铁\n热的", ""}, {"assistant", "订单已创建", "先查门店"}};
  c.orders = {{"111111", true}, {"222222", false}};
  return c;
}

std::string IDs(const ConversationList& l) {
  std::string out;
  for (const auto& c : l.items) out += c.id + " ";
  return out;
}

TEST(ConversationStore, RoundTripPrivateFilesNewestFirst) {
  TempDir home;
  const std::string dir = ConversationsDir(home.path());
  ASSERT_TRUE(SaveConversation(dir, Sample("20260101-000000-aaaaaa", 100)));
  Conversation newer = Sample("20260101-000001-bbbbbb", 200);
  ASSERT_TRUE(SaveConversation(dir, newer));

  EXPECT_EQ(testing::FileMode(dir), 0700);
  EXPECT_EQ(testing::FileMode(dir + "/20260101-000001-bbbbbb.json"), 0600);
  ConversationList l = ListConversations(dir);
  EXPECT_TRUE(l.problems.empty());
  EXPECT_EQ(IDs(l), "20260101-000001-bbbbbb 20260101-000000-aaaaaa ");
  const Conversation& got = l.items.front();
  EXPECT_EQ(got.updated, 200);
  EXPECT_EQ(got.history, newer.history);
  ASSERT_EQ(got.orders.size(), 2u);
  EXPECT_EQ(got.orders[0].id, "111111");
  EXPECT_TRUE(got.orders[0].cancelled);
  EXPECT_FALSE(got.orders[1].cancelled);
  EXPECT_EQ(FirstPrompt(got, 20), "一杯拿铁 热的");
  EXPECT_EQ(FirstPrompt(got, 3), "一杯拿…");
  // A missing folder is an empty list, not an error.
  EXPECT_TRUE(ListConversations(home.Sub("nowhere")).items.empty());
}

TEST(ConversationStore, KeepsTheNewestFifty) {
  TempDir home;
  const std::string dir = ConversationsDir(home.path());
  for (int i = 0; i < 53; ++i) {
    ASSERT_TRUE(SaveConversation(dir, Sample("20260101-0000" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "-aaaaaa", 1000 + i)));
  }
  ConversationList l = ListConversations(dir);
  ASSERT_EQ(l.items.size(), kMaxConversations);
  EXPECT_EQ(l.items.front().id, "20260101-000052-aaaaaa");
  EXPECT_EQ(l.items.back().id, "20260101-000003-aaaaaa");
  EXPECT_EQ(testing::FileMode(dir + "/20260101-000002-aaaaaa.json"), -1);
}

TEST(ConversationStore, DamagedAndForeignFilesAreSkippedAndReported) {
  TempDir home;
  const std::string dir = ConversationsDir(home.path());
  ASSERT_TRUE(SaveConversation(dir, Sample("20260101-000000-aaaaaa", 100)));
  const std::string good = EncodeConversation(Sample("20260101-000000-cccccc", 1));
  auto with = [&](std::string from, std::string to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    std::string id, text;
  } cases[] = {
      {"20260101-000000-000001", "{not json"},
      {"20260101-000000-000002", with("\"version\": 1", "\"version\": 2")},
      {"20260101-000000-000003", with("\"role\": \"user\"", "\"role\": \"system\"")},
      {"20260101-000000-000004", with("\"111111\"", "\"1\\u001b[2J\"")},
      {"20260101-000000-000005", "[]"},
      {"20260101-000000-000006", std::string(kMaxConversationBytes + 1, ' ')},
      {"20260101-000000-000007", good},  // its id is another file's
  };
  for (const auto& c : cases) testing::WriteFileOrDie(dir + "/" + c.id + ".json", c.text);
  ASSERT_EQ(::mkfifo((dir + "/20260101-000000-000008.json").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((dir + "/20260101-000000-aaaaaa.json").c_str(), (dir + "/20260101-000000-000009.json").c_str()), 0);
  testing::WriteFileOrDie(dir + "/notes.txt", "not a conversation");
  size_t skipped = 9;
  if (::geteuid() == 0) {  // a file of another user
    const std::string foreign = dir + "/20260101-000000-00000a.json";
    testing::WriteFileOrDie(foreign, with("cccccc", "00000a"));
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    ++skipped;
  }

  ConversationList l = ListConversations(dir);
  EXPECT_EQ(IDs(l), "20260101-000000-aaaaaa ");
  ASSERT_EQ(l.problems.size(), skipped);
  for (const auto& p : l.problems) EXPECT_EQ(p.find('\x1b'), std::string::npos) << p;
  EXPECT_NE(l.problems[1].find("version 2"), std::string::npos) << l.problems[1];
  EXPECT_NE(l.problems[2].find("system"), std::string::npos) << l.problems[2];
  // Saving still works beside them and removes none of them.
  ASSERT_TRUE(SaveConversation(dir, Sample("20260101-000001-aaaaaa", 300)));
  EXPECT_EQ(ListConversations(dir).problems.size(), skipped);
}

}  // namespace
}  // namespace zumira::model
