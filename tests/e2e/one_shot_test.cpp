// The one-shot run end to end: the built binary, a temporary HOME, a scripted chat server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"

namespace zumira::e2e {
namespace {

using fakes::ContentEvent;
using fakes::ErrorBody;
using fakes::PlainAnswer;
using fakes::ReasoningEvent;
using fakes::Reply;
using ::testing::HasSubstr;
using ::testing::Not;

// The order service is always among the servers, so every run talks to the sandbox, logged in.
class OneShot : public SandboxChat {
 protected:
  // Runs one fixed prompt; env adds variables for that run, such as shorter time limits. Replies
  // must be queued on the fake before this call.
  testing::RunResult Ask(std::map<std::string, std::string> env = {}) { return home.Run({"-p", "你好"}, env); }
  // The streams are checked one by one, so a failure tells which of them showed the key.
  void ExpectNoSecret(const testing::RunResult& r) {
    EXPECT_THAT(r.out, Not(HasSubstr(kApiKey)));
    EXPECT_THAT(r.err, Not(HasSubstr(kApiKey)));
  }
};

TEST_F(OneShot, StreamedAnswerOnStdoutReasoningLiveOnStderr) {
  // Reasoning and answer each come in two pieces, so the checks below show that pieces are joined
  // without breaks and that the two kinds go to different streams.
  fake.Push(Reply::SSE({ReasoningEvent("用户"), ReasoningEvent("打招呼"), ContentEvent("你好", "assistant"),
                        ContentEvent("！有什么可以帮你？")}));
  auto r = Ask();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "你好！有什么可以帮你？\n");
  EXPECT_THAT(r.err, HasSubstr("模型推理中…\n--- 推理 ---\n用户打招呼\n"));
  // The first and the last match are at the same place, so the header was printed once and not for
  // each piece.
  EXPECT_EQ(r.err.find("--- 推理 ---"), r.err.rfind("--- 推理 ---")) << "one header";
  auto requests = fake.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& req = requests[0];
  EXPECT_EQ(req.path, "/v1/chat/completions");
  EXPECT_EQ(req.Header("Authorization"), std::string("Bearer ") + kApiKey);
  EXPECT_THAT(req.body, HasSubstr(R"("stream":true)"));
  EXPECT_THAT(req.body, HasSubstr(R"({"role":"user","content":"你好"})"));
  EXPECT_THAT(req.body, HasSubstr("你是岚栖咖啡 Zumira CLI 内置助手"));
  EXPECT_THAT(req.body, HasSubstr("queryShopList")) << "the order service's tools are offered";
  ExpectNoSecret(r);
}

TEST_F(OneShot, FailedStreamFallsBackToOrdinaryRequest) {
  // The streaming request takes the 500, and the ordinary one takes the reply queued after it.
  fake.Push(Reply::JSON(500, "upstream exploded"));
  fake.Push(Reply::JSON(200, PlainAnswer("来杯拿铁", "想喝咖啡")));
  auto r = Ask();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "来杯拿铁\n");
  EXPECT_THAT(r.err, HasSubstr("--- 推理 ---\n想喝咖啡\n"));
  ASSERT_EQ(fake.Requests().size(), 2u);
  // The field is absent from the second request, not set to false.
  EXPECT_THAT(fake.Requests()[1].body, Not(HasSubstr("\"stream\"")));
}

TEST_F(OneShot, CutOffStreamFailsWithoutASecondRequest) {
  // The provider accepted the request: asking again without streaming would double the wait.
  fake.Push(Reply::Raw({"data: " + ContentEvent("半") + "\n\n", "data: {\"choi"}).CutOff());
  // This reply should stay unused. It is queued so that a wrong retry would succeed and show up in
  // the exit status, the output and the request count.
  fake.Push(Reply::JSON(200, PlainAnswer("完整回答")));
  auto r = Ask();
  EXPECT_EQ(r.exit_code, 1);
  // The piece that arrived before the cut must not reach stdout, where it could pass for a whole
  // answer.
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Error: POST "));
  EXPECT_EQ(fake.Requests().size(), 1u);
}

TEST_F(OneShot, AnswerWithOnlyReasoningPrintsOneEmptyLine) {
  fake.Push(Reply::SSE({ReasoningEvent("只有推理")}));
  auto r = Ask();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The answer is empty, but its closing newline is still printed; the reasoning does not stand in
  // for it.
  EXPECT_EQ(r.out, "\n");
  EXPECT_THAT(r.err, HasSubstr("--- 推理 ---\n只有推理\n"));
}

TEST_F(OneShot, ModelErrorsAreReportedOnceWithUsage) {
  // Each case queues two replies, for the streaming request and the ordinary one. Equal failures
  // are reported as one error; different ones are both named in a single line.
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::string want;
  };
  // Longer than the part of a body that is quoted: of 1000 characters the message keeps the first
  // 400 and adds an ellipsis.
  std::string junk(1000, 'x');
  Case cases[] = {
      {"same 401 twice",
       {Reply::JSON(401, ErrorBody("invalid api key")), Reply::JSON(401, ErrorBody("invalid api key"))},
       "Error: HTTP 401: invalid api key\n"},
      {"503 twice",
       {Reply::JSON(503, ErrorBody("overloaded")), Reply::JSON(503, ErrorBody("overloaded"))},
       "Error: 模型服务暂不可用 (HTTP 503): overloaded。请稍后重试，或 /model 切换其他模型、/models add "
       "配置备用提供商\n"},
      {"long non-JSON body",
       {Reply::JSON(502, junk), Reply::JSON(400, ErrorBody("bad"))},
       "Error: 流式失败: HTTP 502: " + junk.substr(0, 400) + "…; 非流式: HTTP 400: bad\n"},
  };
  for (auto& c : cases) {
    // Both replies must be used up in the run, or the leftover would answer the next case's first
    // request.
    for (auto& reply : c.replies) fake.Push(reply);
    auto r = Ask();
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    // The error has to follow the progress line directly, with nothing printed between them.
    EXPECT_THAT(r.err, HasSubstr("模型推理中…\n" + c.want)) << c.name;
    EXPECT_THAT(r.err, HasSubstr("Usage:\n  zumira [options]")) << c.name;
    ExpectNoSecret(r);
  }
}

TEST_F(OneShot, HangingServerIsEndedByTheTimeLimit) {
  // One hang for each attempt, so both time limits have to work for the command to end.
  fake.Push(Reply::Hang());
  fake.Push(Reply::Hang());
  auto start = std::chrono::steady_clock::now();
  auto r = Ask({{"ZUMIRA_CHAT_STREAM_TIMEOUT_MS", "400"}, {"ZUMIRA_CHAT_TIMEOUT_MS", "400"}});
  // Two limits of 400 ms make about 0.8 s; the wide bound leaves room for a slow machine and still
  // catches a run that waits on the server.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(r.exit_code, 1);
  // Only the labels are matched, showing that both attempts were made and both failures reported.
  EXPECT_THAT(r.err, HasSubstr("Error: 流式失败: "));
  EXPECT_THAT(r.err, HasSubstr("非流式: "));
  ExpectNoSecret(r);
}

TEST_F(OneShot, BlankPromptAndMissingProfile) {
  auto r = home.Run({"-p", "   "});
  EXPECT_EQ(r.exit_code, 1);
  // A blank prompt opens the chat, which needs a terminal on standard input: nothing is drawn.
  EXPECT_THAT(r.err, HasSubstr("Error: 当前环境没有交互式终端（stdin 非 TTY，常见于 IDE 内运行或未分配伪终端）；"));
  EXPECT_THAT(r.err, HasSubstr("请在系统终端中直接执行 zumira"));
  EXPECT_EQ(r.out, "");

  // This home starts with neither login nor profile. Adding the login alone moves the failure on
  // to the missing model, which shows the order of the two checks.
  Home empty;
  r = empty.Run({"-p", "hi"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: 未登录，请先执行 zumira login\n")) << "no token: the login check comes first";
  empty.UseSandbox(*sandbox);
  r = empty.Run({"-p", "hi"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(
      r.err, HasSubstr("Error: 未配置 LLM 模型：会话内 /models add … 添加，或 zumira models add；/model 查看与切换\n"));
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace zumira::e2e
