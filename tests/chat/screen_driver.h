// A chat screen driven by messages, without a terminal: a configuration with three model profiles
// in a temporary directory, keys as a terminal delivers them, and a clock the test moves.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "chat/screen.h"
#include "config/config.h"
#include "model/msg.h"
#include "term/width.h"
#include "term/wrap.h"
#include "testing/support.h"

namespace zumira::chat::screen_driver {

inline term::KeyMsg Key(term::KeyType type) {
  term::KeyMsg k;
  k.type = type;
  return k;
}
inline term::KeyMsg Runes(std::string text) {
  term::KeyMsg k = Key(term::KeyType::kRunes);
  k.text = std::move(text);
  return k;
}
inline term::KeyMsg Ctrl(std::string letter) {
  term::KeyMsg k = Key(term::KeyType::kCtrl);
  k.text = std::move(letter);
  return k;
}
inline config::ModelCfg Profile(std::string base, std::string key, std::string model) {
  config::ModelCfg p;
  p.BaseURL = std::move(base);
  p.APIKey = std::move(key);
  p.Model = std::move(model);
  return p;
}
inline bool IsQuit(const term::Cmd& c) { return c && c.target<term::QuitCmd>() != nullptr; }

inline std::string Plain(const std::string& s) { return term::StripEscapes(s); }

// A screen on a configuration with three profiles, logged in, at 100 × 40.
struct Screen {
  using Clock = chatScreen::Clock;

  testing::TempDir dir;
  config::Config cfg;
  std::unique_ptr<chatScreen> s;
  Clock::time_point t0 = Clock::now();
  Clock::time_point clock = t0;

  Screen() {
    cfg.Models.Active = "beta";
    cfg.Models.Profiles["alpha"] = Profile("https://a.example/v1", "k-secret-seek", "gpt-x");
    cfg.Models.Profiles["beta"] = Profile("https://b.example/v1", "k2", "deepseek-chat");
    cfg.Models.Profiles["gamma"] = Profile("https://seek.example/v1", "k3", "g");
    cfg.Updates.DisableUpdateCheck = true;
    s = newChatScreen(base::Context::Background(), &cfg, dir.Sub("config.json"), "beta", "sys");
    s->authState = AuthState::kLoggedIn;
    s->now = [this] { return clock; };
    s->Update(term::WindowSizeMsg{100, 40});
  }
  term::Cmd Send(const term::Msg& m) { return s->Update(m); }
  // One key per character, as a terminal delivers typing.
  void Type(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
      size_t n = 1;
      while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
      Send(Runes(text.substr(i, n)));
      i += n;
    }
  }
  std::string Screenful() { return Plain(s->View().text); }
};

// Rows of a plain screen that hold a text.
inline int RowOf(const std::string& screen, std::string_view text) {
  auto lines = term::SplitLines(screen);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string_view::npos) return static_cast<int>(i);
  }
  return -1;
}

// n short exchanges, enough to fill any screen of the tests.
inline void Converse(chatScreen& s, int n) {
  for (int i = 0; i < n; ++i) {
    s.history.push_back(model::Msg{"user", "第 " + std::to_string(i) + " 杯", ""});
    s.history.push_back(model::Msg{"assistant", "好的，第 " + std::to_string(i) + " 杯。", ""});
  }
  s.Update(term::WindowSizeMsg{s.width(), s.height()});
}

}  // namespace zumira::chat::screen_driver
