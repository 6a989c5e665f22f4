// The chat's first-model picker: with no model profile it opens on the presets, grows by the
// local servers found, asks for the model and the masked key, saves, and shows the check's answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "base/environ.h"
#include "chat/screen.h"
#include "config/config.h"
#include "config/dotenv.h"
#include "fakes/chat_fake.h"
#include "term/width.h"
#include "testing/support.h"

namespace zumira::chat {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kKey = "sk-chat-typed-5521";

term::KeyMsg Key(term::KeyType type) {
  term::KeyMsg k;
  k.type = type;
  return k;
}
term::KeyMsg Runes(std::string text) {
  term::KeyMsg k = Key(term::KeyType::kRunes);
  k.text = std::move(text);
  return k;
}

// A chat on a configuration without profiles, logged in, at 100 × 40, started.
struct NoModelScreen {
  testing::TempDir dir;
  config::Config cfg;
  std::unique_ptr<chatScreen> s;

  NoModelScreen() {
    (void)base::Unsetenv("OLLAMA_API_KEY");
    (void)base::Unsetenv("DEEPSEEK_API_KEY");
    cfg.Updates.DisableUpdateCheck = true;
    s = newChatScreen(base::Context::Background(), &cfg, dir.Sub("config.json"), "", "sys");
    s->authState = AuthState::kLoggedIn;
    (void)s->Init();
    s->Update(term::WindowSizeMsg{100, 40});
  }
  ~NoModelScreen() {
    (void)base::Unsetenv("OLLAMA_API_KEY");
    (void)base::Unsetenv("DEEPSEEK_API_KEY");
  }
  term::Cmd Send(const term::Msg& m) { return s->Update(m); }
  void Press(term::KeyType t, int times = 1) {
    for (int i = 0; i < times; ++i) Send(Key(t));
  }
  void Type(const std::string& text) {
    for (char c : text) Send(Runes(std::string(1, c)));
  }
  std::string Screenful() { return term::StripEscapes(s->View().text); }
};

TEST(PresetPicker, ChoosesALocalServerSavesTheKeyAndShowsTheCheck) {
  fakes::ChatFake server;
  server.Push(fakes::Reply::JSON(200, fakes::PlainAnswer("p")));
  NoModelScreen t;
  ASSERT_TRUE(t.s->presets.IsOpen());
  EXPECT_THAT(t.Screenful(), HasSubstr("DeepSeek  https://api.deepseek.com/v1  默认模型 deepseek-chat"));

  // The probe's answer adds the local server at the end of the list.
  config::LocalServerPreset ollama{"ollama", "Ollama（本机）", server.Port(), {"/v1/models"}, "OLLAMA_API_KEY"};
  t.Send(presetProbeMsg{{model::LocalServer{ollama, server.BaseURL(), {"m-a", "m-b"}}}});
  EXPECT_THAT(t.Screenful(), HasSubstr("Ollama（本机）  " + server.BaseURL() + "  模型 m-a, m-b"));

  t.Press(term::KeyType::kUp);  // from the first entry round to the last
  t.Press(term::KeyType::kEnter);
  EXPECT_THAT(t.Screenful(), HasSubstr("模型 ID: m-a"));
  t.Press(term::KeyType::kDown);
  EXPECT_THAT(t.Screenful(), HasSubstr("模型 ID: m-b"));
  t.Press(term::KeyType::kEnter);

  t.Type(kKey);
  term::KeyMsg paste = Runes("-x");
  paste.paste = true;
  t.Send(paste);
  std::string frame = t.Screenful();
  EXPECT_THAT(frame, HasSubstr("API Key: " + std::string(std::strlen(kKey) + 2, '*')));
  EXPECT_THAT(frame, Not(HasSubstr("sk-")));
  EXPECT_EQ(t.s->ti.Value(), "") << "the key never reaches the chat's input";

  term::Cmd check = t.Send(Key(term::KeyType::kEnter));
  ASSERT_TRUE(check);
  EXPECT_THAT(t.Screenful(), HasSubstr("正在检查密钥和模型"));
  // Saved before the check: the profile is the chat's model now, and the key is in .env.
  const std::string key = std::string(kKey) + "-x";
  EXPECT_EQ(t.s->activeModel, "ollama");
  EXPECT_THAT(t.s->errLine, Not(HasSubstr("LLM 模型")));
  auto file = nlohmann::json::parse(testing::ReadFileOrEmpty(t.dir.Sub("config.json")));
  EXPECT_EQ(file["models"]["active"], "ollama");
  EXPECT_EQ(file["models"]["profiles"]["ollama"]["model"], "m-b");
  EXPECT_EQ(testing::FileMode(t.dir.Sub(".env")), 0600);
  EXPECT_EQ(config::ReadDotEnvKey(t.dir.Sub(".env"), "OLLAMA_API_KEY").value, key);

  t.Send(check());
  EXPECT_THAT(t.Screenful(), HasSubstr("密钥和模型可用"));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("Authorization"), "Bearer " + key);

  t.Press(term::KeyType::kEnter);
  EXPECT_FALSE(t.s->presets.IsOpen());
  t.Type("hi");
  EXPECT_EQ(t.s->ti.Value(), "hi");
  // Nothing of the key in the transcript, the prompt history or on screen.
  EXPECT_TRUE(t.s->history.empty());
  EXPECT_THAT(t.Screenful(), Not(HasSubstr(kKey)));
  EXPECT_THAT(testing::ReadFileOrEmpty(t.dir.Sub("prompt_history.jsonl")), Not(HasSubstr(kKey)));
}

TEST(PresetPicker, BlankKeyEscapeAndSkip) {
  NoModelScreen t;
  t.Press(term::KeyType::kEnter);  // DeepSeek
  EXPECT_THAT(t.Screenful(), HasSubstr("模型 ID: deepseek-chat"));
  t.Press(term::KeyType::kEnter);
  EXPECT_FALSE(t.Send(Key(term::KeyType::kEnter)));
  EXPECT_THAT(t.Screenful(), HasSubstr("请输入 API Key"));
  EXPECT_TRUE(testing::ReadFileOrEmpty(t.dir.Sub("config.json")).empty());

  // Esc goes back a step at a time; from the list it leaves the picker and the chat's hint stays.
  t.Type("sk-dropped");
  t.Press(term::KeyType::kEsc);
  EXPECT_THAT(t.Screenful(), HasSubstr("模型 ID: deepseek-chat"));
  t.Press(term::KeyType::kEsc);
  EXPECT_THAT(t.Screenful(), HasSubstr("Esc 跳过"));
  t.Press(term::KeyType::kEsc);
  EXPECT_FALSE(t.s->presets.IsOpen());
  EXPECT_THAT(t.s->errLine, HasSubstr("未配置 LLM 模型"));
  t.Type("x");
  EXPECT_EQ(t.s->ti.Value(), "x");
  EXPECT_TRUE(testing::ReadFileOrEmpty(t.dir.Sub(".env")).empty());
}

TEST(PresetPicker, StaysClosedWhenAProfileExists) {
  testing::TempDir dir;
  config::Config cfg;
  cfg.Updates.DisableUpdateCheck = true;
  cfg.Models.Active = "a";
  cfg.Models.Profiles["a"] = config::ModelCfg{"https://a.example/v1", "k", "", "m", {}};
  auto s = newChatScreen(base::Context::Background(), &cfg, dir.Sub("config.json"), "a", "sys");
  s->authState = AuthState::kLoggedIn;
  (void)s->Init();
  EXPECT_FALSE(s->presets.IsOpen());
}

}  // namespace
}  // namespace zumira::chat
