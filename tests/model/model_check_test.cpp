/*
 * Runs CheckModelAccess against a fake chat server and checks both the verdict and the text shown
 * to the user. Each table case queues one reply, makes the check, then reads back the request the
 * fake recorded, so the answer and the outgoing call are tested together. A second test covers a
 * server that hangs and an address where nothing listens, which must both end as ordinary
 * failures.
 */
#include "model/model_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/chat_fake.h"

namespace zumira::model {
namespace {

using fakes::ChatFake;
using fakes::Reply;
using ::testing::HasSubstr;
using ::testing::Not;

// The key is distinctive, so finding it in a result text can only mean that it was echoed.
constexpr const char* kKey = "sk-CHECK-7731";

TEST(ModelCheck, OneTinyRequestAndItsAnswerInPlainWords) {
  struct Case {
    std::string name;
    Reply reply;
    bool ok;
    std::string text;
  };
  std::vector<Case> cases = {
      {"works", Reply::JSON(200, fakes::PlainAnswer("p")), true, "密钥和模型可用"},
      {"works with an empty reply (one token may be nothing)", Reply::JSON(200, fakes::PlainAnswer("")), true,
       "密钥和模型可用"},
      {"wrong key, the key quoted back is hidden",
       Reply::JSON(401, fakes::ErrorBody(std::string("Incorrect API key provided: ") + kKey, "invalid_api_key")), false,
       "检查未通过：HTTP 401: Incorrect API key provided: ***"},
      {"unknown model", Reply::JSON(404, fakes::ErrorBody("Model Not Exist\x1b]8;;http://evil\x07")), false,
       "检查未通过：HTTP 404: Model Not Exist"},
      {"error object with status 200", Reply::JSON(200, fakes::ErrorBody("quota exceeded")), false,
       "检查未通过：quota exceeded"},
  };
  for (auto& c : cases) {
    // A new fake for each case keeps the request count below at one.
    ChatFake fake;
    fake.Push(c.reply);
    // The extra slash tests URL joining: the recorded path must still be /v1/chat/completions,
    // without a doubled slash.
    ModelCheck got = CheckModelAccess(base::Context::Background(), fake.BaseURL() + "/", "m-1", kKey);
    EXPECT_EQ(got.ok, c.ok) << c.name;
    EXPECT_THAT(got.text, HasSubstr(c.text)) << c.name;
    EXPECT_THAT(got.text, Not(HasSubstr(kKey))) << c.name;
    EXPECT_THAT(got.text, Not(HasSubstr("\x1b"))) << c.name;

    auto reqs = fake.Requests();
    // Exactly one request is allowed, so a 401 or 404 must not cause a retry.
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
    EXPECT_EQ(reqs[0].Header("Authorization"), std::string("Bearer ") + kKey);
    auto body = nlohmann::json::parse(reqs[0].body);
    EXPECT_EQ(body["model"], "m-1");
    EXPECT_EQ(body["max_tokens"], 1);
    EXPECT_EQ(body["stream"], false);
  }
}

TEST(ModelCheck, AServerThatNeverAnswersEndsAtTheLimit) {
  ChatFake fake;
  fake.Push(Reply::Hang());
  const auto start = std::chrono::steady_clock::now();
  ModelCheck got =
      CheckModelAccess(base::Context::Background(), fake.BaseURL(), "m", kKey, std::chrono::milliseconds(400));
  // The bound is far above the 400 ms limit, so a slow machine does not fail the test while a real
  // hang still does.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(got.ok);
  EXPECT_THAT(got.text, ::testing::StartsWith("检查未通过："));

  // Nothing listening.
  std::string closed_url;
  {
    // Only the URL outlives this block; the fake behind it is destroyed before the call.
    ChatFake gone;
    closed_url = gone.BaseURL();
  }
  got = CheckModelAccess(base::Context::Background(), closed_url, "m", kKey, std::chrono::milliseconds(2000));
  EXPECT_FALSE(got.ok);
  EXPECT_THAT(got.text, ::testing::StartsWith("检查未通过："));
}

}  // namespace
}  // namespace zumira::model
