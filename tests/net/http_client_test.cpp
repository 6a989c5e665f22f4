#include "net/http_client.h"

#include <gtest/gtest.h>

#include "fakes/chat_fake.h"

namespace zumira::net {
namespace {

TEST(HTTPClient, HeaderWithLineBreakIsRefusedWithoutQuotingTheValue) {
  fakes::ChatFake fake;
  struct Case {
    std::string name, value, error_part;
  };
  const std::vector<Case> cases = {
      {"Authorization", "Bearer sk-abc\r\nX-Injected: 1", "invalid header field value for \"Authorization\""},
      {"X-Bad", std::string("a\0b", 3), "invalid header field value for \"X-Bad\""},
      {"X Bad", "v", "invalid header field name \"X bad\""},
      {"X-Evil\r\nHost", "v", "invalid header field name"},
  };
  for (const auto& c : cases) {
    Request req;
    req.method = "POST";
    req.url = fake.BaseURL();
    req.headers.Set(c.name, c.value);
    auto got = Do(base::Context::Background(), req);
    ASSERT_FALSE(got) << c.name;
    EXPECT_NE(got.error().message().find(c.error_part), std::string::npos) << got.error().message();
    EXPECT_EQ(got.error().message().find("sk-abc"), std::string::npos);
  }
  EXPECT_TRUE(fake.Requests().empty());

  Request ok;
  ok.url = fake.BaseURL();
  ok.headers.Set("X-Tab", "a\tb");
  fake.Push(fakes::Reply::JSON(200, "{}"));
  auto got = Do(base::Context::Background(), ok);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->head.status, 200);
  EXPECT_EQ(fake.Requests().at(0).Header("X-Tab"), "a\tb");
}

// curl's own timer may fire just before the context notices its deadline; the error must still
// be the context's.
TEST(HTTPClient, ContextDeadlineIsReportedAsSuch) {
  fakes::ChatFake fake;
  for (int i = 0; i < 6; ++i) {
    fake.Push(fakes::Reply::Hang());
    auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), std::chrono::milliseconds(100 + i));
    Request req;
    req.method = "POST";
    req.url = fake.BaseURL();
    req.timeout = std::chrono::seconds(30);
    auto got = Do(ctx, req);
    ASSERT_FALSE(got);
    EXPECT_TRUE(base::Is(got.error(), base::ErrDeadlineExceeded())) << got.error().message();
  }
}

}  // namespace
}  // namespace zumira::net
