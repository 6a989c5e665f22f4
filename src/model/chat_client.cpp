/*
 * Sends chat bodies to the model endpoint and turns the replies into one assistant message. The
 * streamed request is tried first: its body gets "stream": true and the arriving chunks go
 * straight to a ChatStreamParser. Unless an accepted stream broke off in transport, a failure
 * sends the unchanged body again as an ordinary request, whose reply is collected whole and then
 * decoded. Both kinds build their request in NewChatRequest and take their limits from
 * chatTimeouts, which a process-wide override behind a mutex can replace.
 */
#include "model/chat_client.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "base/environ.h"
#include "base/json_record.h"
#include "base/strings.h"
#include "config/config.h"
#include "model/chat_stream.h"
#include "model/http_error.h"
#include "net/http_client.h"

namespace zumira::model {
namespace {

// The whole trimmed text must be a positive decimal number: "1500" gives 1500 ms, while "", "15s",
// "0" and "-5" give the fallback.
std::chrono::milliseconds EnvMillis(const char* name, std::chrono::milliseconds fallback) {
  std::string v = base::Trim(base::Getenv(name));
  if (v.empty()) return fallback;
  char* end = nullptr;
  long long ms = std::strtoll(v.c_str(), &end, 10);
  if (end == v.c_str() || *end != '\0' || ms <= 0) return fallback;
  return std::chrono::milliseconds(ms);
}

// Marks a streamed reply that was accepted (a status below 400) and then failed in transport.
const base::Error& ErrStreamBroken() {
  // A single shared instance, attached by chatCompletionStream and looked for with base::Is in
  // chatCompletionPreferStream.
  static const base::Error err = base::Error::Sentinel("stream broken off");
  return err;
}

// Guards g_timeouts_override. While that holds no value, the limits read from the environment
// apply.
std::mutex g_timeouts_mu;
std::optional<ChatTimeouts> g_timeouts_override;

// The caller chooses the limit of the whole exchange; the stall window and the size cap are the
// same for streamed and ordinary requests.
net::Request NewChatRequest(const config::Config& cfg, const std::string& api_key, std::string body, bool stream,
                            std::chrono::milliseconds timeout) {
  net::Request req;
  req.method = "POST";
  req.url = chatCompletionsURL(cfg.Model.BaseURL);
  req.body = std::move(body);
  req.timeout = timeout;
  req.max_body = kMaxChatReplyBytes;
  req.low_speed_window = chatTimeouts().stall;
  req.headers.Set("Content-Type", "application/json");
  req.headers.Set("Authorization", "Bearer " + api_key);
  if (stream) req.headers.Set("Accept", "application/json, text/event-stream");
  for (const auto& [name, value] : cfg.Model.ExtraHdrs) req.headers.Set(name, value);
  return req;
}

// Providers may quote the key they were given in an error message; never pass it on.
std::string MaskKey(std::string_view text, const std::string& api_key) {
  // An empty key would be found at the start of every text, so a blank key leaves the text as it
  // is.
  if (base::IsBlank(api_key) || text.find(api_key) == std::string_view::npos) return std::string(text);
  return base::ReplaceAll(text, api_key, "***");
}

// A missing or null list means no calls; any other value that is not an array is a type error. A
// call without "function" keeps an empty name and empty arguments. After a failure out may already
// hold earlier calls, so the caller must discard it.
base::Status DecodeToolCalls(const base::JsonRecord& rec, std::vector<toolCallPart>& out) {
  const base::Json* list = rec.Find("tool_calls");
  if (!list || list->is_null()) return base::Ok();
  if (!list->is_array()) return base::Fail(rec.TypeError("tool_calls", *list, "[]toolCallPart"));
  for (const auto& item : *list) {
    auto tc = base::JsonRecord::Of(item, "toolCallPart");
    if (!tc) return base::Fail(tc.error());
    toolCallPart part;
    if (auto st = tc->String("id", part.ID); !st) return st;
    if (auto st = tc->String("type", part.Type); !st) return st;
    if (const base::Json* fn = tc->Find("function")) {
      auto f = base::JsonRecord::Of(*fn, "toolCallPart.function");
      if (!f) return base::Fail(f.error());
      if (auto st = f->String("name", part.Function.Name); !st) return st;
      if (auto st = f->String("arguments", part.Function.Arguments); !st) return st;
    }
    out.push_back(std::move(part));
  }
  return base::Ok();
}

// Stops at the first member that fails to decode, leaving out partly filled;
// mergeAssistantFromNonStream then drops the whole message.
base::Status DecodeAssistant(const base::Json& j, assistantMessage& out) {
  auto rec = base::JsonRecord::Of(j, "assistantMessage");
  if (!rec) return base::Fail(rec.error());
  if (auto st = rec->String("role", out.Role); !st) return st;
  if (auto st = rec->String("content", out.Content); !st) return st;
  if (auto st = rec->String("reasoning_content", out.ReasoningContent); !st) return st;
  return DecodeToolCalls(*rec, out.ToolCalls);
}

}  // namespace

// The initializer runs on the first call, so later changes of the environment have no effect. An
// override replaces all three limits together; its fields are not merged with those from the
// environment.
ChatTimeouts chatTimeouts() {
  static const ChatTimeouts from_env = [] {
    ChatTimeouts t;
    t.stream = EnvMillis("ZUMIRA_CHAT_STREAM_TIMEOUT_MS", t.stream);
    t.plain = EnvMillis("ZUMIRA_CHAT_TIMEOUT_MS", t.plain);
    t.stall = EnvMillis("ZUMIRA_CHAT_STALL_MS", t.stall);
    return t;
  }();
  std::lock_guard lock(g_timeouts_mu);
  return g_timeouts_override.value_or(from_env);
}

// Keeps the override it replaces, so scopes can nest. They must end in the reverse order of their
// creation, or an outdated value comes back. The override holds for all threads, not just the
// current one.
ScopedChatTimeouts::ScopedChatTimeouts(ChatTimeouts t) {
  std::lock_guard lock(g_timeouts_mu);
  saved_ = g_timeouts_override;
  g_timeouts_override = t;
}

// Puts back what was in force at construction; if that was no override, the environment's limits
// apply again.
ScopedChatTimeouts::~ScopedChatTimeouts() {
  std::lock_guard lock(g_timeouts_mu);
  g_timeouts_override = saved_;
}

// For example, "/v1//" gives "/v1/chat/completions", and an empty base gives just
// "/chat/completions".
std::string chatCompletionsURL(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return std::string(base_url) + "/chat/completions";
}

namespace {

// Checks a JSON text without building it, noting whether it is an object and whether that object
// has a "stream" member of its own.
class topLevelScan : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool object = false;
  bool has_stream = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    // Depth 1 means directly inside the outermost value, so {"a":{"stream":1}} does not count as
    // having the member.
    if (depth_ == 1 && k == "stream") has_stream = true;
    return true;
  }
  // Returning false makes sax_parse report failure without throwing; injectStreamTrue then parses
  // again and takes the error text from there.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open(bool is_object) {
    // Only the outermost value sees depth 0, so nested arrays and objects leave the flag alone. A
    // bare number or string never gets here, and object stays false.
    if (depth_++ == 0) object = is_object;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

}  // namespace

// The usual body gets its new member by text splicing. One that already has "stream", is malformed
// or is not an object takes the full parse further down, which either overwrites the member or
// reports the error. The depth check comes first because that parse builds nested values.
base::Result<std::string> injectStreamTrue(std::string_view body) {
  if (auto st = checkJsonDepth(body); !st) return base::Fail(st.error());
  // The bodies built here never hold "stream": append the member without re-encoding the text.
  topLevelScan scan;
  if (nlohmann::json::sax_parse(body.begin(), body.end(), &scan) && scan.object && !scan.has_stream) {
    // The scan accepted the text, so the last "}" closes the outermost object. {"a":1} is cut to
    // {"a":1 and gets a comma before the new member; {} is cut to { and gets none.
    std::string_view head = body.substr(0, body.find_last_of('}'));
    size_t last = head.find_last_not_of(" \t\r\n");
    bool empty = last != std::string_view::npos && head[last] == '{';
    std::string out;
    // The longer ending has 15 characters and replaces the closing brace, so 16 extra bytes are
    // enough to avoid a second allocation.
    out.reserve(body.size() + 16);
    out.append(head).append(empty ? "\"stream\":true}" : ",\"stream\":true}");
    return out;
  }
  // The ordered variant keeps the members in the order they were written.
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(body.begin(), body.end());
  } catch (const nlohmann::ordered_json::exception& e) {
    return base::Fail(std::string(e.what()));
  }
  if (!doc.is_object()) return base::Fail("json: the chat request body is not a JSON object");
  doc["stream"] = true;
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

base::Result<std::string> postChat(const base::Context& ctx, const config::Config& cfg, const std::string& api_key,
                                   const std::string& body) {
  // Stays 0 until a response head arrives, which tells a refused request from one that got no
  // answer.
  int status = 0;
  std::string reply;
  auto st = net::Stream(
      ctx, NewChatRequest(cfg, api_key, body, false, chatTimeouts().plain),
      [&](const net::ResponseHead& head) {
        status = head.status;
        return true;
      },
      [&](std::string_view chunk) {
        reply.append(chunk);
        return true;
      });
  // Once an error status has arrived it is the answer, even if reading its body failed.
  if (status >= 400) return base::Fail(newChatHTTPError(status, MaskKey(reply, api_key)));
  // A reply cut short below status 400 is dropped here, not returned in part.
  if (!st) return base::Fail(st.error());
  return reply;
}

// All choices are decoded although only the first is returned, so a malformed second one fails the
// reply too. A choice without "message" counts as an empty message. Decoding errors in the choices
// come before the provider's error, and that error comes before any usable choice.
base::Result<assistantMessage> mergeAssistantFromNonStream(std::string_view body) {
  auto doc = base::ParseJson(body);
  if (!doc) return base::Fail(doc.error());
  auto top = base::JsonRecord::Of(*doc, "chatResponse");
  if (!top) return base::Fail(top.error());

  std::vector<assistantMessage> choices;
  if (const base::Json* list = top->Find("choices"); list && !list->is_null()) {
    if (!list->is_array()) return base::Fail(top->TypeError("choices", *list, "[]chatChoice"));
    for (const auto& item : *list) {
      auto choice = base::JsonRecord::Of(item, "chatChoice");
      if (!choice) return base::Fail(choice.error());
      assistantMessage m;
      if (const base::Json* msg = choice->Find("message")) {
        if (auto st = DecodeAssistant(*msg, m); !st) return base::Fail(st.error());
      }
      choices.push_back(std::move(m));
    }
  }
  // An optional keeps an error object with an empty message apart from no error object at all; the
  // former still fails the reply.
  std::optional<std::string> provider_error;
  if (const base::Json* err = top->Find("error"); err && !err->is_null()) {
    auto rec = base::JsonRecord::Of(*err, "chatResponse.error");
    if (!rec) return base::Fail(rec.error());
    std::string message;
    if (auto st = rec->String("message", message); !st) return base::Fail(st.error());
    provider_error = std::move(message);
  }
  if (provider_error) return base::Fail(std::move(*provider_error));
  if (choices.empty()) return base::Fail("空响应");
  return std::move(choices.front());
}

base::Result<assistantMessage> chatCompletionStream(const base::Context& ctx, const config::Config& cfg,
                                                    const std::string& api_key, const std::string& body,
                                                    const ReasoningFunc& reasoning) {
  auto streamed = injectStreamTrue(body);
  if (!streamed) return base::Fail(streamed.error());
  net::Request req = NewChatRequest(cfg, api_key, std::move(*streamed), true, chatTimeouts().stream);
  ChatStreamParser parser(reasoning);
  int status = 0;
  std::string error_body;
  auto st = net::Stream(
      ctx, req,
      [&](const net::ResponseHead& head) {
        status = head.status;
        return true;
      },
      [&](std::string_view chunk) {
        // The body of an error status is kept as text for the HTTP error and never reaches the
        // parser.
        if (status >= 400) {
          error_body.append(chunk);
          return true;
        }
        return parser.Feed(chunk);  // false after "[DONE]": stop reading
      });
  // Once an error status has arrived it is the answer, even if reading its body failed.
  if (status >= 400) return base::Fail(newChatHTTPError(status, MaskKey(error_body, api_key)));
  // A status here means the stream was accepted. The new error keeps the transport's message and
  // carries both the original error and the marker, which rules out the second request. Without a
  // status the plain error below is returned, and the ordinary request may still be tried.
  if (!st && status > 0) return base::Fail(base::Error(st.error().message(), {st.error(), ErrStreamBroken()}));
  if (!st) return base::Fail(st.error());
  return parser.Finish();
}

base::Result<assistantMessage> chatCompletionPreferStream(const base::Context& ctx, const config::Config& cfg,
                                                          const std::string& api_key, const std::string& body,
                                                          const ReasoningFunc& reasoning) {
  auto streamed = chatCompletionStream(ctx, cfg, api_key, body, reasoning);
  // An error status, a failed connection or a stream with nothing usable in it all go on to the
  // ordinary request. It gets body itself, without the "stream" member, which was added to a copy.
  if (streamed || base::Is(streamed.error(), ErrStreamBroken())) return streamed;
  auto raw = postChat(ctx, cfg, api_key, body);
  if (!raw) return base::Fail(joinChatCompletionErrors(streamed.error(), raw.error()));
  auto answer = mergeAssistantFromNonStream(*raw);
  // postChat masks the key only in HTTP error replies; a provider error inside an accepted reply
  // is masked here. The replacement error carries just the masked text.
  if (!answer) {
    const std::string& text = answer.error().message();
    if (!base::IsBlank(api_key) && text.find(api_key) != std::string::npos) {
      return base::Fail(base::Error(MaskKey(text, api_key)));
    }
    return answer;
  }
  // An ordinary reply arrives whole, so the callback runs once with the full reasoning instead of
  // after each fragment.
  if (reasoning && !base::IsBlank(answer->ReasoningContent)) reasoning(answer->ReasoningContent);
  return answer;
}

}  // namespace zumira::model
