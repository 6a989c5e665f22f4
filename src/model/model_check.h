// Checking a model profile before it is used: one small chat-completions request (one token),
// answered in plain words.
#pragma once

#include <chrono>
#include <string>

#include "base/context.h"

namespace zumira::model {

inline constexpr std::chrono::milliseconds kModelCheckTimeout{15000};
inline constexpr char kModelCheckOK[] = "密钥和模型可用";

struct ModelCheck {
  bool ok = false;
  // kModelCheckOK, or "检查未通过：" and the HTTP status with the service's message (or the
  // transport's error), without control characters and without the key.
  std::string text;
};

ModelCheck CheckModelAccess(const base::Context& ctx, const std::string& base_url, const std::string& model,
                            const std::string& api_key, std::chrono::milliseconds timeout = kModelCheckTimeout);

}  // namespace zumira::model
