/*
 * Turns a failed chat request into an error whose text is short and whose chatHTTPError detail
 * keeps status, message and code. newChatHTTPError prefers the provider's own message and falls
 * back to the raw body; joinChatCompletionErrors later compares those details to avoid saying the
 * same thing twice.
 */
#include "model/http_error.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json_record.h"
#include "base/strings.h"

namespace zumira::model {
namespace {

// The provider's error body {"error":{"message":…,"code":…}}; false when the body has another shape.
bool DecodeProviderError(std::string_view body, std::string& message, std::string& code) {
  auto doc = base::ParseJson(body);
  if (!doc) return false;
  auto top = base::JsonRecord::Of(*doc, "chatErrorBody");
  if (!top) return false;
  const base::Json* err = top->Find("error");
  // True with message still empty: the caller tests for a blank message as well and then shows the
  // body.
  if (!err) return true;
  auto rec = base::JsonRecord::Of(*err, "chatErrorBody.error");
  if (!rec) return false;
  return rec->String("message", message) && rec->String("code", code);
}

}  // namespace

std::string chatHTTPError::Error() const {
  std::string_view msg = base::TrimView(Message);
  if (msg.empty()) return base::Format("HTTP %d", Status);
  return base::Format("HTTP %d: %s", Status, msg);
}

base::Error newChatHTTPError(int status, std::string_view body) {
  auto detail = std::make_shared<chatHTTPError>();
  detail->Status = status;
  std::string message, code;
  if (DecodeProviderError(body, message, code) && !base::IsBlank(message)) {
    detail->Message = base::Trim(message);
    detail->Code = base::Trim(code);
  } else {
    detail->Message = base::CutUTF8(base::TrimView(body), base::kMaxShownErrorBody);
  }
  // Taken in a statement of its own, before detail is moved into the error on the next line.
  std::string text = detail->Error();
  return base::Error(std::move(text), {}, std::move(detail));
}

base::Error joinChatCompletionErrors(const base::Error& stream_err, const base::Error& plain_err) {
  const auto* s = base::As<chatHTTPError>(stream_err);
  const auto* p = base::As<chatHTTPError>(plain_err);
  // Equal status and equal, non-empty message count as the same failure. Two 401s with the same
  // message give back stream_err alone; two with empty messages are both named.
  if (s && p && s->Status == p->Status && s->Message == p->Message && !s->Message.empty()) {
    if (s->Status == 503) {
      return base::Error(
          base::Format(
              "模型服务暂不可用 (HTTP 503): %s。请稍后重试，或 /model 切换其他模型、/models add 配置备用提供商",
              s->Message),
          {stream_err, plain_err});
    }
    return stream_err;
  }
  return base::MakeError("流式失败: %v; 非流式: %w", stream_err, plain_err);
}

}  // namespace zumira::model
