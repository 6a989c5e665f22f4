// `zumira models add --preset`: the picker on a terminal against a stand-in local model server,
// and the scripted form with the key on standard input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/dotenv.h"
#include "pty_run.h"

namespace zumira::e2e {
namespace {

using fakes::Reply;
using ::testing::HasSubstr;
using ::testing::Not;

// Drives the preset form of adding a model in two ways and checks what ends up on disk, on screen
// and at the model server. The terminal test feeds output to Answers, which returns the text to
// type next; the scripted tests go through RunPiped with fixed standard input. Server replies are
// queued before the command starts and are used up in request order. Both paths end with the same
// split: the profile in config.json, the key in .env, and no key in the output.
constexpr const char* kTypedKey = "sk-typed-secret-9931";

nlohmann::json Profiles(const Home& home) {
  // With exceptions turned off, a missing or broken file parses to a discarded value, not an
  // object, and the helper returns an empty object.
  auto j = nlohmann::json::parse(testing::ReadFileOrEmpty(home.ConfigPath()), nullptr, false);
  return j.is_object() ? j["models"] : nlohmann::json::object();
}

std::string EnvFile(const Home& home) { return home.dir.Sub(".zumira/.env"); }

// Answers each question once, the first time it shows.
struct Answers {
  std::vector<std::pair<std::string, std::string>> script;  // question, what is typed
  size_t next = 0;
  std::string seen;

  // Output may arrive in pieces, so bytes are gathered until the current question is complete.
  // Clearing the buffer on a match keeps an old prompt from answering a later question. An empty
  // return means nothing is typed.
  std::string Listen(std::string_view bytes) {
    seen.append(bytes);
    if (next < script.size() && seen.find(script[next].first) != std::string::npos) {
      seen.clear();
      return script[next++].second;
    }
    return "";
  }
};

TEST(ModelsPreset, PickerFindsTheLocalServerAndSavesAndChecksTheProfile) {
  fakes::ChatFake server;
  // The model listing takes the first reply and the key check the second; swapped, the picker
  // would have no models to show.
  server.Push(Reply::JSON(200, R"({"object":"list","data":[{"id":"local-7b"},{"id":"local-13b"}]})"));
  server.Push(Reply::JSON(200, fakes::PlainAnswer("p")));
  Home home;
  // The stand-in takes the place of the first local server; the second is left out.
  std::map<std::string, std::string> env{{"ZUMIRA_LOCAL_MODEL_PORTS", std::to_string(server.Port()) + ",0"}};

  Answers answers;
  // Entry 5 is the local server. The offered default is local-7b, so saving local-13b proves that
  // the typed answer was used.
  answers.script = {
      {"序号 [1]: ", "5\r"}, {"模型 ID [local-7b]: ", "local-13b\r"}, {"API Key", std::string(kTypedKey) + "\r"}};
  std::string screen;
  int code = DrivePty(home, {"models", "add", "--preset"}, env, 100, 40, [&](std::string_view bytes) {
    screen.append(bytes);
    return answers.Listen(bytes);
  });
  ASSERT_EQ(code, 0) << screen;
  // Three answers used means that all three questions appeared, in script order.
  EXPECT_EQ(answers.next, 3u) << screen;
  // The list: the network presets with their default models, then the local server's models.
  EXPECT_THAT(screen, HasSubstr("1. DeepSeek  https://api.deepseek.com/v1  默认模型 deepseek-chat"));
  EXPECT_THAT(screen, HasSubstr("5. Ollama（本机）  " + server.BaseURL() + "  模型 local-7b, local-13b"));
  EXPECT_THAT(screen, HasSubstr("当前模型: ollama"));
  EXPECT_THAT(screen, HasSubstr("密钥和模型可用"));
  EXPECT_THAT(screen, Not(HasSubstr(kTypedKey)));

  auto models = Profiles(home);
  EXPECT_EQ(models["active"], "ollama");
  // Comparing the whole object also rules out extra fields, such as an inline api_key.
  EXPECT_EQ(
      models["profiles"]["ollama"],
      (nlohmann::json{{"base_url", server.BaseURL()}, {"api_key_env", "OLLAMA_API_KEY"}, {"model", "local-13b"}}));
  EXPECT_EQ(testing::FileMode(EnvFile(home)), 0600);
  EXPECT_EQ(config::ReadDotEnvKey(EnvFile(home), "OLLAMA_API_KEY").value, kTypedKey);
  EXPECT_THAT(testing::ReadFileOrEmpty(home.ConfigPath()), Not(HasSubstr(kTypedKey)));

  auto reqs = server.Requests();
  // Stops the test here if a request is missing, since the lines below index both.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/v1/models");
  EXPECT_EQ(reqs[1].path, "/v1/chat/completions");
  EXPECT_EQ(reqs[1].Header("Authorization"), std::string("Bearer ") + kTypedKey);
  EXPECT_EQ(nlohmann::json::parse(reqs[1].body)["model"], "local-13b");
}

testing::RunResult RunPiped(const Home& home, const std::vector<std::string>& args, const std::string& input,
                            std::map<std::string, std::string> env = {}) {
  testing::RunOptions opts;
  opts.home = home.dir.path();
  opts.env = std::move(env);
  opts.stdin_text = input;
  return testing::RunZumira(args, opts);
}

TEST(ModelsPreset, ScriptedWithTheKeyOnStandardInput) {
  fakes::ChatFake server;
  // The server's message repeats the key on purpose, so that the masking has something to hide.
  server.Push(Reply::JSON(401, fakes::ErrorBody("Authentication Fails (sk-piped-1 is invalid)", "invalid_key")));
  Home home;
  auto r = RunPiped(home, {"models", "add", "--preset", "deepseek", "--base-url", server.BaseURL()}, "sk-piped-1\n");
  // The profile is kept; the check's failure is the command's, the key masked in it.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("已保存模型 deepseek"));
  EXPECT_THAT(r.err, HasSubstr("检查未通过：HTTP 401: Authentication Fails (*** is invalid)"));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("sk-piped-1")));
  // No --model was given, so this is the preset's default.
  EXPECT_EQ(Profiles(home)["profiles"]["deepseek"]["model"], "deepseek-chat");
  // The newline that ended the piped line is not part of the stored key.
  EXPECT_EQ(config::ReadDotEnvKey(EnvFile(home), "DEEPSEEK_API_KEY").value, "sk-piped-1");

  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string error;
  };
  // Cases about the preset itself still pipe in a key, so the refusal cannot come from a missing
  // one.
  const Case refused[] = {
      {{"models", "add", "--preset"}, "k\n", "没有终端时请指明预设"},
      {{"models", "add", "--preset", "nope"}, "k\n", "未知的预设 \"nope\""},
      {{"models", "add", "--preset", "qwen", "--api-key", "sk-arg"}, "", "--preset 不接受 --api-key"},
      {{"models", "add", "--preset", "qwen"}, "\n", "需要 API Key"},
      {{"models", "add", "--preset", "ollama"}, "", "本机 Ollama（本机） 没有响应"},
      {{"models", "add", "--preset", "a", "b"}, "", "accepts at most 1 arg(s), received 2"},
      {{"models", "add"}, "", "accepts 1 arg(s), received 0"},
  };
  Home other;
  // A port where nothing listens, for the local server.
  int closed = 0;
  {
    // The fake is destroyed at the closing brace, while its port number lives on for the ollama
    // case.
    fakes::ChatFake gone;
    closed = gone.Port();
  }
  for (const auto& c : refused) {
    auto res = RunPiped(other, c.args, c.input, {{"ZUMIRA_LOCAL_MODEL_PORTS", std::to_string(closed) + ",0"}});
    EXPECT_EQ(res.exit_code, 1) << c.error;
    EXPECT_THAT(res.err, HasSubstr(c.error));
    EXPECT_THAT(res.err, Not(HasSubstr("sk-arg")));
  }
  // One home serves all the refused cases, so a write by any of them shows up here.
  EXPECT_TRUE(testing::ReadFileOrEmpty(other.ConfigPath()).empty());
  EXPECT_TRUE(testing::ReadFileOrEmpty(EnvFile(other)).empty());
}

}  // namespace
}  // namespace zumira::e2e
