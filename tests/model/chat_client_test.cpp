/*
 * Runs chatCompletionPreferStream, mostly against a scripted HTTP fake, and checks the answer or
 * error text, the number of requests and what they carried. Each case queues replies in order: the
 * first meets the streaming request, the second the ordinary request that may follow a failed
 * stream. The timing tests shorten the limits through a ScopedChatTimeouts, which has to stay
 * alive for the whole call. The last two tests call the decoding, URL and body helpers directly,
 * without a server.
 */
#include "model/chat_client.h"

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "config/config.h"
#include "fakes/chat_fake.h"
#include "model/http_error.h"

namespace zumira::model {
namespace {

using fakes::ChatFake;
using fakes::Reply;

// A literal found in none of the expected error texts, so meeting it in a message means the key
// got through unmasked.
constexpr const char* kKey = "sk-SECRET-4242";

config::Config ConfigFor(const std::string& base_url, config::StringMap extra = {}) {
  config::Config cfg;
  cfg.Model.BaseURL = base_url;
  cfg.Model.Model = "m1";
  cfg.Model.ExtraHdrs = std::move(extra);
  return cfg;
}

// Must end with the closing brace and hold no stream member: RequestsCarryEndpointHeadersAndBodies
// derives the streaming body by dropping the last character and appending the flag.
const std::string kBody = R"({"model":"m1","messages":[{"role":"user","content":"hi"}],"tools":null})";

const std::string k503Text =
    "模型服务暂不可用 (HTTP 503): busy。请稍后重试，或 /model 切换其他模型、/models add 配置备用提供商";

// Equal failures are reported once, different ones are joined: 429 "slow down" and then 500
// "internal" name both attempts in one text. An error member or an empty choices list in an
// ordinary 200 answer replaces the earlier stream failure, so 500 "x" followed by no choices gives
// just "空响应".
TEST(ChatClient, StreamFirstOrdinaryOnFailure) {
  const std::string long_body(1000, 'e');
  struct Case {
    std::string name;
    std::vector<Reply> replies;
    std::string content;  // expected answer, or
    std::string error;    // expected error text
    size_t requests;
  };
  std::vector<Case> cases = {
      {"streamed answer",
       {Reply::SSE({fakes::ReasoningEvent("想"), fakes::ContentEvent("你好", "assistant")})},
       "你好",
       "",
       1},
      {"stream HTTP error, ordinary answers",
       {Reply::JSON(500, "oops"), Reply::JSON(200, fakes::PlainAnswer("普通"))},
       "普通",
       "",
       2},
      {"empty stream falls back", {Reply::SSE({}), Reply::JSON(200, fakes::PlainAnswer("补上"))}, "补上", "", 2},
      {"same 401 from both is reported once",
       {Reply::JSON(401, fakes::ErrorBody("Invalid API key", "invalid_api_key")),
        Reply::JSON(401, fakes::ErrorBody("Invalid API key", "invalid_api_key"))},
       "",
       "HTTP 401: Invalid API key",
       2},
      {"same 503 gets the retry hint",
       {Reply::JSON(503, fakes::ErrorBody("busy")), Reply::JSON(503, fakes::ErrorBody("busy"))},
       "",
       k503Text,
       2},
      {"different failures are joined",
       {Reply::JSON(429, fakes::ErrorBody("slow down")), Reply::JSON(500, "internal")},
       "",
       "流式失败: HTTP 429: slow down; 非流式: HTTP 500: internal",
       2},
      {"long non-JSON error body is cut",
       {Reply::JSON(502, long_body), Reply::JSON(502, long_body)},
       "",
       "HTTP 502: " + long_body.substr(0, 400) + "…",
       2},
      {"error member in an ordinary 200 answer",
       {Reply::JSON(500, "x"), Reply::JSON(200, R"({"error":{"message":" quota exceeded "},"choices":[]})")},
       "",
       " quota exceeded ",
       2},
      {"ordinary answer without choices",
       {Reply::JSON(500, "x"), Reply::JSON(200, R"({"choices":[],"error":null})")},
       "",
       "空响应",
       2},
      {"error statuses whose bodies never arrive",
       {Reply::HeadOnly(429), Reply::HeadOnly(500)},
       "",
       "流式失败: HTTP 429; 非流式: HTTP 500",
       2},
      {"provider echoing the key has it masked",
       {Reply::JSON(401, fakes::ErrorBody(std::string("bad key ") + kKey)),
        Reply::JSON(200, fakes::ErrorBody(std::string("bad key ") + kKey))},
       "",
       "bad key ***",
       2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatFake fake;
    // Moves the replies out of the case, which is why neither the table nor the loop variable is
    // const.
    for (auto& r : c.replies) fake.Push(std::move(r));
    auto cfg = ConfigFor(fake.BaseURL());
    std::vector<std::string> reasoning;
    auto got = chatCompletionPreferStream(base::Context::Background(), cfg, kKey, kBody,
                                          [&](std::string_view r) { reasoning.emplace_back(r); });
    EXPECT_EQ(fake.Requests().size(), c.requests);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->Content, c.content);
      EXPECT_EQ(got->Role, "assistant");
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
      EXPECT_EQ(got.error().message().find(kKey), std::string::npos);
    }
  }
}

// The first reply is a 500 so that both kinds of request are sent and can be compared. Path,
// content type, authorization and extra headers must agree; Accept and the body differ.
TEST(ChatClient, RequestsCarryEndpointHeadersAndBodies) {
  ChatFake fake;
  fake.Push(Reply::JSON(500, "no stream today"));
  fake.Push(Reply::JSON(200, fakes::PlainAnswer("答", "推理")));
  // Trailing slashes on the base URL must not reach the request path. The extra header is
  // configured in lower case and looked up below in mixed case.
  auto cfg = ConfigFor(fake.BaseURL() + "///", {{"x-trace-id", "t1"}});
  std::vector<std::string> reasoning;
  auto got = chatCompletionPreferStream(base::Context::Background(), cfg, kKey, kBody,
                                        [&](std::string_view r) { reasoning.emplace_back(r); });
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->ReasoningContent, "推理");
  EXPECT_EQ(reasoning, std::vector<std::string>{"推理"}) << "the fallback's reasoning is reported once";

  auto reqs = fake.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/chat/completions");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("Authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(r.Header("X-Trace-Id"), "t1");
  }
  EXPECT_EQ(reqs[0].Header("Accept"), "application/json, text/event-stream");
  EXPECT_NE(reqs[1].Header("Accept"), "application/json, text/event-stream");
  // The streaming body is the caller's text with the flag put before the closing brace:
  // "tools":null} becomes "tools":null,"stream":true}. Comparing text rather than parsed JSON also
  // pins the member order.
  EXPECT_EQ(reqs[0].body, kBody.substr(0, kBody.size() - 1) + ",\"stream\":true}");
  EXPECT_EQ(reqs[1].body, kBody);
}

// A configured header takes the place of the built-in one even when its name is written in lower
// case, for Accept as well as Authorization.
TEST(ChatClient, ExtraHeaderReplacesAuthorization) {
  ChatFake fake;
  fake.Push(Reply::SSE({fakes::ContentEvent("ok")}));
  auto cfg = ConfigFor(fake.BaseURL(), {{"authorization", "Token custom"}, {"accept", "text/event-stream"}});
  ASSERT_TRUE(chatCompletionPreferStream(base::Context::Background(), cfg, kKey, kBody, nullptr));
  auto reqs = fake.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // Counted over the raw list because a lookup by name yields a single value and would hide a
  // second Authorization header.
  size_t auth_headers = 0;
  for (const auto& [k, v] : reqs[0].headers) auth_headers += base::EqualFoldASCII(k, "authorization");
  EXPECT_EQ(auth_headers, 1u);
  EXPECT_EQ(reqs[0].Header("Authorization"), "Token custom");
  EXPECT_EQ(reqs[0].Header("Accept"), "text/event-stream");
}

// Nothing is expected to listen on port 1, so both attempts fail to connect. The checks stop at
// the colon after the URL, since the reason behind it depends on the system.
TEST(ChatClient, UnreachableEndpointNamesMethodAndURLOnly) {
  config::Config cfg = ConfigFor("http://127.0.0.1:1/v1");
  auto got = chatCompletionPreferStream(base::Context::Background(), cfg, kKey, kBody, nullptr);
  ASSERT_FALSE(got);
  const std::string& text = got.error().message();
  EXPECT_TRUE(text.starts_with("流式失败: POST \"http://127.0.0.1:1/v1/chat/completions\": ")) << text;
  EXPECT_NE(text.find("; 非流式: POST \"http://127.0.0.1:1/v1/chat/completions\": "), std::string::npos) << text;
  EXPECT_EQ(text.find(kKey), std::string::npos);
}

// A server that never answers is ended by the caller's context and by the time limits.
TEST(ChatClient, HangingServerIsEnded) {
  struct Case {
    std::string name;
    // A factory, called inside the loop, so the 300 ms start with the case and not when the table
    // is built.
    std::function<std::pair<base::Context, base::CancelFunc>()> ctx;
    std::optional<ChatTimeouts> limits;
    const base::Error* cause;  // expected in the error chain, or null
    std::string words;         // expected in the text
  };
  std::vector<Case> cases = {
      {"deadline",
       [] { return base::Context::WithTimeout(base::Context::Background(), std::chrono::milliseconds(300)); },
       std::nullopt, &base::ErrDeadlineExceeded(), "context deadline exceeded"},
      {"cancel",
       [] {
         auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
         // The thread holds its own copy of cancel because it is detached and this lambda returns
         // before the 300 ms are over.
         std::thread([cancel] {
           std::this_thread::sleep_for(std::chrono::milliseconds(300));
           cancel();
         }).detach();
         return std::pair{ctx, cancel};
       },
       std::nullopt, &base::ErrCanceled(), "context canceled"},
      {"time limits", [] { return base::Context::WithCancel(base::Context::Background()); },
       ChatTimeouts{std::chrono::milliseconds(300), std::chrono::milliseconds(300), net::kLowSpeedWindow}, nullptr,
       "time limit exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatFake fake;
    fake.Push(Reply::Hang());
    fake.Push(Reply::Hang());
    std::optional<ScopedChatTimeouts> limits;
    if (c.limits) limits.emplace(*c.limits);
    auto [ctx, cancel] = c.ctx();
    auto start = std::chrono::steady_clock::now();
    auto got = chatCompletionPreferStream(ctx, ConfigFor(fake.BaseURL()), kKey, kBody, nullptr);
    auto took = std::chrono::steady_clock::now() - start;
    // In the cancel case this is the second call, after the one from the thread, so cancelling
    // twice has to be harmless.
    cancel();
    ASSERT_FALSE(got);
    EXPECT_LT(took, std::chrono::seconds(5));
    const std::string& text = got.error().message();
    EXPECT_TRUE(text.starts_with("流式失败: ")) << text;
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
    if (c.cause) {
      EXPECT_TRUE(base::Is(got.error(), *c.cause)) << text;
    }
    EXPECT_EQ(text.find(kKey), std::string::npos);
  }
}

// A stream the provider accepted and that then broke off or stalled fails at once: asking again
// without streaming would double the wait (a trickle took twice the stall window).
TEST(ChatClient, AcceptedStreamThatBreaksOrStallsIsNotRepeated) {
  // The first two limits, 60 s each, lie far beyond the 2.9 s bound below, so a passing case
  // cannot have waited for them; the last, 1.5 s, is the stall window.
  ScopedChatTimeouts limits(
      ChatTimeouts{std::chrono::seconds(60), std::chrono::seconds(60), std::chrono::milliseconds(1500)});
  std::vector<std::string> trickle;
  // One chunk per byte. At 200 ms each, about seven bytes arrive within 1.5 s, barely more than
  // the "data: " prefix, so the event is still incomplete at the cutoff.
  for (char c : "data: " + fakes::ContentEvent("慢") + "\n\n") trickle.emplace_back(1, c);
  struct Case {
    std::string name;
    Reply reply;
    std::string words;
  } cases[] = {
      {"cut off mid-way", Reply::Raw({"data: " + fakes::ContentEvent("半") + "\n\n", "data: {\"cho"}).CutOff(),
       "POST "},
      {"head only", Reply::HeadOnly(200), "POST "},
      {"one byte every 200 ms", Reply::Raw(trickle).Delay(std::chrono::milliseconds(200)), "low-speed cutoff"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatFake fake;
    fake.Push(std::move(c.reply));
    // Bait: a repeated request would succeed with this answer, so got would hold a value and the
    // request count would be 2.
    fake.Push(Reply::JSON(200, fakes::PlainAnswer("第二次")));
    auto start = std::chrono::steady_clock::now();
    auto got = chatCompletionPreferStream(base::Context::Background(), ConfigFor(fake.BaseURL()), kKey, kBody, nullptr);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got) << got->Content;
    EXPECT_NE(got.error().message().find(c.words), std::string::npos) << got.error().message();
    EXPECT_EQ(got.error().message().find("非流式"), std::string::npos) << got.error().message();
    EXPECT_EQ(fake.Requests().size(), 1u);
    // Just below the 3 s that two windows of 1.5 s would take.
    EXPECT_LT(took, std::chrono::milliseconds(2900)) << "within about one stall window";
  }
  // The real window: a stalled model fails within about 45 s.
  EXPECT_LE(ChatTimeouts{}.stall, std::chrono::seconds(45));
  EXPECT_EQ(ChatTimeouts{}.stall, net::kLowSpeedWindow);
}

// A null content beside tool calls becomes the empty string, while a number as content, an error
// member that is a plain string, and text that is not JSON are failures. An object without choices
// fails like an empty choices list.
TEST(ChatClient, NonStreamAnswerDecoding) {
  auto ok = mergeAssistantFromNonStream(
      R"({"choices":[{"message":{"role":"assistant","content":null,"reasoning_content":"r",)"
      R"("tool_calls":[{"id":"c1","type":"function","function":{"name":"f","arguments":"{}"}}]}}]})");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->Content, "");
  EXPECT_EQ(ok->ReasoningContent, "r");
  ASSERT_EQ(ok->ToolCalls.size(), 1u);
  EXPECT_EQ(ok->ToolCalls[0], (toolCallPart{"c1", "function", {"f", "{}"}}));

  EXPECT_FALSE(mergeAssistantFromNonStream("not json"));
  EXPECT_FALSE(mergeAssistantFromNonStream(R"({"choices":[{"message":{"content":1}}]})"));
  EXPECT_FALSE(mergeAssistantFromNonStream(R"({"error":"text"})"));
  EXPECT_EQ(mergeAssistantFromNonStream("{}").error().message(), "空响应");
}

// A top-level stream member is overwritten in place; otherwise the flag goes before the closing
// brace, with a comma unless the object is empty. White space inside the object stays, but what
// follows the brace is dropped. A nested "stream" or a brace inside a string must not be mistaken
// for the real one.
TEST(ChatClient, EndpointAndStreamFlag) {
  EXPECT_EQ(chatCompletionsURL("https://api.example.test/v1"), "https://api.example.test/v1/chat/completions");
  EXPECT_EQ(chatCompletionsURL("https://api.example.test/v1///"), "https://api.example.test/v1/chat/completions");
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {R"({"stream":false,"a":1})", R"({"stream":true,"a":1})"},
      {R"({"a":1})", R"({"a":1,"stream":true})"},
      {"{}", R"({"stream":true})"},
      {" { } \n", R"( { "stream":true})"},
      {R"({"a":{"stream":1},"b":["}"]} )", R"({"a":{"stream":1},"b":["}"],"stream":true})"},
      {R"({"msg":"x}\"}"})", R"({"msg":"x}\"}","stream":true})"},
  };
  for (const auto& c : cases) {
    auto got = injectStreamTrue(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.out) << c.in;
    EXPECT_EQ(nlohmann::ordered_json::parse(*got)["stream"], true);
  }
  // Refused: an array, an unclosed object, a bare number, text after the object, a byte that is
  // not valid UTF-8, and empty input.
  for (std::string bad : {"[1]", "{", "1", R"({"a":1} x)", "{\"a\":\"\xff\"}", ""}) {
    EXPECT_FALSE(injectStreamTrue(bad)) << bad;
  }
}

}  // namespace
}  // namespace zumira::model
