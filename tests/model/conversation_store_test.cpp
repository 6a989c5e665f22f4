// Saved conversations: the round trip, the cap, and files the store must skip.
#include "model/conversation_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/order_guard.h"
#include "testing/support.h"

namespace zumira::model {
namespace {

using testing::TempDir;

// The line break in the prompt shows whether FirstPrompt flattens it, and the two orders differ in
// their cancelled flag so that losing the flag in a round trip would be noticed.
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
  // The older conversation is saved first, so a list in save order would fail the newest-first
  // check.
  ASSERT_TRUE(SaveConversation(dir, Sample("20260101-000000-aaaaaa", 100)));
  Conversation newer = Sample("20260101-000001-bbbbbb", 200);
  ASSERT_TRUE(SaveConversation(dir, newer));

  EXPECT_EQ(testing::FileMode(dir), 0700);
  // Both modes give access to the owner alone: 0700 for the folder, 0600 for each file checked.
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
  // The limit counts characters, not bytes: three characters are kept, nine bytes in UTF-8, and
  // the ellipsis comes on top. With a limit of 20 the whole prompt fits and gets no ellipsis.
  EXPECT_EQ(FirstPrompt(got, 3), "一杯拿…");
  // A missing folder is an empty list, not an error.
  EXPECT_TRUE(ListConversations(home.Sub("nowhere")).items.empty());
}

TEST(ConversationStore, KeepsTheNewestFifty) {
  TempDir home;
  const std::string dir = ConversationsDir(home.path());
  // The ids are zero-padded to one width and the update times run from 1000 to 1052. With 53 saves
  // and a cap of 50, numbers 00, 01 and 02 go, leaving 03 as the oldest.
  for (int i = 0; i < 53; ++i) {
    ASSERT_TRUE(SaveConversation(
        dir, Sample("20260101-0000" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "-aaaaaa", 1000 + i)));
  }
  ConversationList l = ListConversations(dir);
  ASSERT_EQ(l.items.size(), kMaxConversations);
  EXPECT_EQ(l.items.front().id, "20260101-000052-aaaaaa");
  EXPECT_EQ(l.items.back().id, "20260101-000003-aaaaaa");
  // A mode of -1 means there is no such file: the dropped conversation is gone from disk, not just
  // left out of the list.
  EXPECT_EQ(testing::FileMode(dir + "/20260101-000002-aaaaaa.json"), -1);
}

TEST(ConversationStore, DamagedAndForeignFilesAreSkippedAndReported) {
  TempDir home;
  const std::string dir = ConversationsDir(home.path());
  ASSERT_TRUE(SaveConversation(dir, Sample("20260101-000000-aaaaaa", 100)));
  const std::string good = EncodeConversation(Sample("20260101-000000-cccccc", 1));
  // The text to replace must occur in the encoded sample, spacing included. If the encoder's
  // layout changed, find would return npos and replace would throw std::out_of_range, so a case
  // cannot quietly turn into an undamaged file.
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
  // Opening a FIFO for reading blocks while it has no writer, so a store that simply opened every
  // matching name would hang here.
  ASSERT_EQ(::mkfifo((dir + "/20260101-000000-000008.json").c_str(), 0600), 0);
  // The link leads to a sound conversation, yet it must be reported and not listed a second time.
  ASSERT_EQ(::symlink((dir + "/20260101-000000-aaaaaa.json").c_str(), (dir + "/20260101-000000-000009.json").c_str()),
            0);
  testing::WriteFileOrDie(dir + "/notes.txt", "not a conversation");
  // Seven damaged texts, the FIFO and the link make nine. The .txt file is ignored without being
  // reported.
  size_t skipped = 9;
  // Giving a file to another user normally needs root, so this case is left out for other users.
  // The id inside is changed to match the file name, which leaves the owner as the only reason to
  // skip it.
  if (::geteuid() == 0) {  // a file of another user
    const std::string foreign = dir + "/20260101-000000-00000a.json";
    testing::WriteFileOrDie(foreign, with("cccccc", "00000a"));
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    ++skipped;
  }

  ConversationList l = ListConversations(dir);
  EXPECT_EQ(IDs(l), "20260101-000000-aaaaaa ");
  ASSERT_EQ(l.problems.size(), skipped);
  // The fourth case decodes to an order id holding an escape character; a problem text must not
  // carry it to the terminal.
  for (const auto& p : l.problems) EXPECT_EQ(p.find('\x1b'), std::string::npos) << p;
  // Positions 1 and 2 are the files ending in 000002 and 000003, so this relies on problems being
  // listed in file name order.
  EXPECT_NE(l.problems[1].find("version 2"), std::string::npos) << l.problems[1];
  EXPECT_NE(l.problems[2].find("system"), std::string::npos) << l.problems[2];
  // Saving still works beside them and removes none of them.
  ASSERT_TRUE(SaveConversation(dir, Sample("20260101-000001-aaaaaa", 300)));
  EXPECT_EQ(ListConversations(dir).problems.size(), skipped);
}

std::string OK(const std::string& data) { return R"({"code":0,"success":true,"data":)" + data + "}"; }

// What a guard learns from a store search and a product search at store 101.
guardKnowledge Searched(const std::string& products) {
  orderCtx g;
  g.ingestToolResult("queryShopList", "{}",
                     OK(R"([{"deptId":101,"deptName":"国贸店"},{"deptId":102,"deptName":"望京店"}])"));
  // The product data has no store id, so the products are filed under 101 from the search's
  // arguments.
  g.ingestToolResult("searchProductForMcp", R"({"deptId":101})", OK(products));
  return g.knowledge();
}

// The encoded sample with its "guard" member replaced.
std::string WithGuard(const nlohmann::json& guard) {
  // Only the guard member changes and the rest stays as encoded, so a refusal can be put down to
  // the guard.
  auto j = nlohmann::json::parse(EncodeConversation(Sample("20260101-000000-cccccc", 1)));
  j["guard"] = guard;
  return j.dump();
}

TEST(ConversationStore, GuardKnowledgeRoundTripsAndOlderFilesReadWithout) {
  Conversation c = Sample("20260101-000000-cccccc", 1);
  c.guard = Searched(R"([{"productId":5001,"productName":"拿铁","skuCode":"SKU-A"},)"
                     R"({"productId":5002,"productName":"美式","skuCode":"SKU-\u001b[2J"},)"
                     R"({"productId":5003,"productName":")" +
                     std::string(kMaxSavedNameBytes + 1, 'x') + R"(","skuCode":"SKU-C"}])");
  // All three products are known before saving, which shows that the two missing afterwards were
  // dropped by the encode and decode round trip and not by the guard.
  ASSERT_EQ(c.guard.productsByDept.at(101).size(), 3u);
  auto got = DecodeConversation(EncodeConversation(c));
  ASSERT_TRUE(got) << got.error().message();
  // The entries a file may not hold (a code with controls, a long name) are left out.
  guardKnowledge want = Searched(R"([{"productId":5001,"productName":"拿铁","skuCode":"SKU-A"}])");
  EXPECT_EQ(got->guard, want);
  // The guard of a resumed conversation lets the order through.
  const std::string order = R"({"deptId":101,"productList":[{"productId":5001,"skuCode":"SKU-A"}]})";
  // A truthy result is a refusal. The restored guard accepts the order, while a fresh one that has
  // seen no search refuses the same call.
  EXPECT_FALSE(orderCtx(got->guard).validateToolCall("createOrder", order));
  EXPECT_TRUE(orderCtx().validateToolCall("createOrder", order));

  // A file written before the guard was kept: the same version, no "guard".
  auto old = DecodeConversation(
      R"({"version":1,"id":"20260101-000000-dddddd","updated":5,"messages":[{"role":"user","content":"拿铁"}],)"
      R"("orders":[{"id":"900001","cancelled":false}]})");
  ASSERT_TRUE(old) << old.error().message();
  EXPECT_EQ(old->guard, guardKnowledge{});
  ASSERT_EQ(old->orders.size(), 1u);
  EXPECT_EQ(old->orders[0].id, "900001");

  // Beyond the limits the file keeps what fits and still reads.
  Conversation big = Sample("20260101-000000-eeeeee", 1);
  for (int64_t i = 1; i <= static_cast<int64_t>(kMaxSavedShops) + 5; ++i) big.guard.shops[i] = {i, "店"};
  for (int64_t i = 1; i <= static_cast<int64_t>(kMaxSavedProducts) + 5; ++i) {
    // The products are spread over stores 1 to 3, for example product 1 under store 2 and product
    // 3 under store 1. The limit therefore has to hold for the sum over all stores, not for each
    // table.
    big.guard.productsByDept[1 + i % 3][i] = {i, "品", "SKU-" + std::to_string(i)};
  }
  auto bounded = DecodeConversation(EncodeConversation(big));
  ASSERT_TRUE(bounded) << bounded.error().message();
  EXPECT_EQ(bounded->guard.shops.size(), kMaxSavedShops);
  size_t products = 0;
  for (const auto& [dept, table] : bounded->guard.productsByDept) products += table.size();
  EXPECT_EQ(products, kMaxSavedProducts);
}

TEST(ConversationStore, DamagedGuardKnowledgeRefusesTheFile) {
  using nlohmann::json;
  json product = {{"deptId", 101}, {"productId", 5001}, {"productName", "拿铁"}, {"skuCode", "SKU-A"}};
  // Starts from the sound product and changes one field, so each case built this way has a single
  // defect.
  auto changed = [&](const char* key, json value) {
    json p = product;
    p[key] = std::move(value);
    return json{{"products", json::array({p})}};
  };
  // One entry over the limit is enough for a refusal. The encoder trims what is too much, but the
  // decoder turns down a file that already holds too much.
  json many_shops = json::array();
  // Ids start at 1 because a zero id is refused by itself and would hide the check on the count.
  for (int i = 1; i <= static_cast<int>(kMaxSavedShops) + 1; ++i) {
    many_shops.push_back({{"deptId", i}, {"deptName", "店"}});
  }
  json many_products = json::array();
  for (int i = 1; i <= static_cast<int>(kMaxSavedProducts) + 1; ++i) {
    json p = product;
    p["productId"] = i;
    many_products.push_back(p);
  }
  // The cases cover wrong container types, zero, fractional and text ids, control characters, an
  // empty code, one of 65 characters, a name one byte too long and lists one entry too long.
  const json cases[] = {
      json("not an object"),
      json{{"shops", "101"}},
      json{{"shops", json::array({{{"deptId", 0}, {"deptName", "零"}}})}},
      json{{"shops", json::array({{{"deptId", "101"}, {"deptName", "国贸店"}}})}},
      json{{"shops", json::array({{{"deptId", 101}, {"deptName", "国贸\x1b]0;x\x07"}}})}},
      json{{"shops", json::array({{{"deptId", 101}, {"deptName", std::string(kMaxSavedNameBytes + 1, 'x')}}})}},
      json{{"shops", many_shops}},
      json{{"products", json::object()}},
      changed("deptId", 0),
      changed("productId", 0),
      changed("productId", 1.5),
      changed("skuCode", ""),
      changed("skuCode", "SKU\n-A"),
      changed("skuCode", std::string(65, 'A')),
      changed("productName", json::array()),
      json{{"products", many_products}},
  };
  for (const auto& guard : cases) {
    auto got = DecodeConversation(WithGuard(guard));
    EXPECT_FALSE(got) << guard.dump();
  }
  // The same shapes with sound values are read.
  auto fine = DecodeConversation(WithGuard(
      {{"shops", json::array({{{"deptId", 101}, {"deptName", "国贸店"}}})}, {"products", json::array({product})}}));
  ASSERT_TRUE(fine) << fine.error().message();
  EXPECT_EQ(fine->guard.productsByDept.at(101).at(5001).skuCode, "SKU-A");
}

}  // namespace
}  // namespace zumira::model
