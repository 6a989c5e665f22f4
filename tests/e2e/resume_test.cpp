// The one-shot run with --continue: the latest saved conversation goes with the prompt and is
// saved again with the answer.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"

namespace zumira::e2e {
namespace {

using fakes::Reply;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the binary three times in one HOME and checks, from the request bodies the fake server
// recorded and from the files on disk, which messages pass from one run to the next. The runs
// share nothing but that HOME, so their order matters, and each needs its own reply queued
// beforehand.
Reply Answer(std::string_view text) { return Reply::SSE({fakes::ContentEvent(text, "assistant")}); }

class ResumeOneShot : public SandboxChat {
 protected:
  std::string Dir() const { return home.dir.Sub(".zumira/conversations"); }
  // The directory must exist, as the iterator throws otherwise; the order of the entries is
  // unspecified.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(Dir())) out.push_back(e.path().string());
    return out;
  }
};

TEST_F(ResumeOneShot, ContinueSendsTheEarlierMessagesAndSavesTheAnswer) {
  fake.Push(Answer("好的，一杯热拿铁"));
  auto first = home.Run({"-p", "--continue", "我想要一杯拿铁"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // Fatal, because Files()[0] is read just below.
  ASSERT_EQ(Files().size(), 1u);
  EXPECT_EQ(testing::FileMode(Dir()), 0700);
  EXPECT_EQ(testing::FileMode(Files()[0]), 0600);

  // A damaged file beside it is reported and skipped.
  testing::WriteFileOrDie(Dir() + "/20990101-000000-abcdef.json", "{\"version\":1,\"id\":\"20990101-000000-abcdef\"");
  fake.Push(Answer("你刚才要了拿铁"));
  auto second = home.Run({"-c", "-p", "我刚才要了什么"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "你刚才要了拿铁\n");
  EXPECT_THAT(second.err, HasSubstr("跳过对话文件 20990101-000000-abcdef.json"));
  auto requests = fake.Requests();
  // The fake's record spans the runs: index 0 is the first run's request, index 1 the continued
  // one.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1].body, HasSubstr(R"({"role":"user","content":"我想要一杯拿铁"})"));
  EXPECT_THAT(requests[1].body, HasSubstr(R"({"role":"assistant","content":"好的，一杯热拿铁"})"));
  EXPECT_THAT(requests[1].body, HasSubstr(R"({"role":"user","content":"我刚才要了什么"})"));
  // The damaged file is still there and may be listed first, so the other one is picked by name.
  const std::string saved =
      testing::ReadFileOrEmpty(Files()[0] == Dir() + "/20990101-000000-abcdef.json" ? Files()[1] : Files()[0]);
  EXPECT_THAT(saved, HasSubstr("你刚才要了拿铁"));

  // Without --continue nothing earlier goes with the prompt.
  fake.Push(Answer("你好"));
  auto fresh = home.Run({"-p", "你好"});
  ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
  EXPECT_THAT(fake.Requests().back().body, Not(HasSubstr("我想要一杯拿铁")));
}

}  // namespace
}  // namespace zumira::e2e
