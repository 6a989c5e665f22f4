// The chat's prompt history file: what it keeps, what it refuses, a damaged file, two writers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "chat/prompt_history.h"
#include "testing/support.h"

namespace zumira::chat {
namespace {

using ::testing::ElementsAre;
using Entries = std::vector<std::string>;

// The negative rows matter as much as the positive ones: an 18-digit order number, a short "sk-"
// word, a shop URL and a /models add without a key must stay recallable. The positive rows cover
// both "--api-key abc" and "--api-key=abc", an upper-case command, and long tokens inside ordinary
// text.
TEST(PromptHistory, SecretLinesAreRecognised) {
  const struct {
    const char* line;
    bool secret;
  } kCases[] = {
      {"/models add ds --base-url https://api.example.test/v1 --model chat --api-key abc", true},
      {"/models add ds --api-key=abc", true},
      {"/MODELS add ds --api-key abc", true},
      {"/models auth paste-key abc", true},
      {"我的 key 是 sk-0123456789abcdefXYZ 帮我记住", true},
      {"token 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", true},
      {"Bearer eyJhbGciOiJIUzI1NiJ9abcdefGHIJKLmnopQRST0123", true},
      {"帮我点一杯拿铁，少冰", false},
      {"/models add ds --base-url https://api.example.test/v1 --model chat", false},
      {"/models list", false},
      {"查一下订单 202612160512345678", false},
      {"sk-short", false},
      {"门店 https://example.test/shop/detail?id=12", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(carriesSecret(c.line), c.secret) << c.line;
}

TEST(PromptHistory, KeepsTrimmedPromptsOnceInARowPrivatelyAndReloads) {
  testing::TempDir dir;
  const std::string path = promptHistory::pathIn(dir.Sub("conf"));
  promptHistory h(path);
  h.Load();
  const std::string tooLong(9000, 'x');
  for (std::string line : {"  拿铁  ", "拿铁", "", "  ", "美式", "/models auth paste-key sk-0123456789abcdefghij",
                           "拿铁", tooLong.c_str(), "多行\n第二行"}) {
    // Add reports success for lines it declines to keep (blank, repeated, secret, too long), so a
    // refusal shows only in Entries(). An error is left for a failed write.
    ASSERT_TRUE(h.Add(line).has_value()) << line;
  }
  // Nine inputs leave four entries. The second "拿铁" repeats the entry before it and is dropped,
  // while the later one stays because "美式" came between.
  EXPECT_THAT(h.Entries(), ElementsAre("拿铁", "美式", "拿铁", "多行\n第二行"));
  EXPECT_EQ(testing::FileMode(path), 0600);
  EXPECT_EQ(testing::ReadFileOrEmpty(path).find("sk-"), std::string::npos);

  promptHistory again(path);
  again.Load();
  // The entry with a line break must survive the round trip, although the file holds one JSON
  // string per line.
  EXPECT_EQ(again.Entries(), h.Entries());
}

TEST(PromptHistory, KeepsTheNewestThousand) {
  testing::TempDir dir;
  const std::string path = dir.Sub("history");
  std::string text;
  for (size_t i = 0; i < kPromptHistoryMax + 5; ++i) text += "\"p" + std::to_string(i) + "\"\n";
  testing::WriteFileOrDie(path, text);
  promptHistory h(path);
  h.Load();
  ASSERT_EQ(h.Entries().size(), kPromptHistoryMax);
  // The file holds five lines too many, p0 to p4, and Load drops them from the old end. The Add
  // below pushes out one more, p5.
  EXPECT_EQ(h.Entries().front(), "p5");
  ASSERT_TRUE(h.Add("last").has_value());
  ASSERT_EQ(h.Entries().size(), kPromptHistoryMax);
  EXPECT_EQ(h.Entries().front(), "p6");
  EXPECT_EQ(h.Entries().back(), "last");
}

TEST(PromptHistory, ADamagedFileLosesOnlyItsDamagedLines) {
  testing::TempDir dir;
  const std::string path = dir.Sub("history");
  // Between the two good lines stand valid JSON of the wrong type, an unclosed string, and bytes
  // that are not UTF-8.
  testing::WriteFileOrDie(path, std::string("\"一\"\n{\"not\":\"a string\"}\n\"unterminated\n\x01\xff\xfe\n\"二\"\n"));
  promptHistory h(path);
  h.Load();
  EXPECT_THAT(h.Entries(), ElementsAre("一", "二"));
  ASSERT_TRUE(h.Add("三").has_value());
  promptHistory again(path);
  again.Load();
  EXPECT_THAT(again.Entries(), ElementsAre("一", "二", "三"));

  // A directory where the file should be: no entries, and adding fails without a crash.
  testing::TempDir other;
  promptHistory broken(other.path());
  broken.Load();
  EXPECT_TRUE(broken.Entries().empty());
  EXPECT_FALSE(broken.Add("x").has_value());
}

TEST(PromptHistory, TwoWritersKeepEveryPrompt) {
  testing::TempDir dir;
  const std::string path = dir.Sub("history");
  constexpr int kEach = 60;
  std::vector<pid_t> children;
  for (const char* who : {"a", "b"}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must leave through _exit: returning would run this test's destructors and carry on
    // with the test run in a second process. Its exit status is how a failed Add reaches the
    // parent.
    if (pid == 0) {
      // Each writer loaded the file before the other wrote: its own list is stale.
      promptHistory h(path);
      h.Load();
      for (int i = 0; i < kEach; ++i) {
        if (!h.Add(std::string(who) + std::to_string(i))) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  promptHistory h(path);
  h.Load();
  // All 120 prompts differ, so the rule against repeats in a row can't hide a lost write.
  ASSERT_EQ(h.Entries().size(), 2u * kEach);
  // Each writer's prompts are all there, in its order.
  for (const char* who : {"a", "b"}) {
    // The writers may interleave freely, so only the order within each one is checked.
    int next = 0;
    for (const auto& e : h.Entries()) {
      if (e[0] == who[0]) {
        EXPECT_EQ(e, std::string(who) + std::to_string(next++));
      }
    }
    EXPECT_EQ(next, kEach);
  }
}

TEST(PromptHistory, SearchFindsTheNewestOlderMatch) {
  const Entries e{"拿铁", "美式", "冰拿铁", "摩卡"};
  // The last argument is an exclusive upper bound: from 4 the search starts at index 3 and stops
  // at 2, where "冰拿铁" contains the query. From 2 it skips that entry and reaches 0.
  EXPECT_EQ(findOlderEntry(e, "拿铁", 4), 2);
  EXPECT_EQ(findOlderEntry(e, "拿铁", 2), 0);
  EXPECT_EQ(findOlderEntry(e, "拿铁", 0), -1);
  // An empty query matches the first entry looked at, index 3.
  EXPECT_EQ(findOlderEntry(e, "", 4), 3);
  EXPECT_EQ(findOlderEntry(e, "红茶", 4), -1);
  // A bound past the end is treated as the list's size.
  EXPECT_EQ(findOlderEntry(e, "摩卡", 99), 3);
}

}  // namespace
}  // namespace zumira::chat
