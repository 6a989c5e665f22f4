/*
 * Plays back scripted HTTP replies and keeps a record of the requests that asked for them. The
 * event and body builders produce JSON text, the Reply factories wrap such text into chunks, and
 * Push queues the result. Handle runs on the server's threads: under one mutex it records the
 * request and takes the front reply, then it answers either with a whole body or chunk by chunk. A
 * stop flag and condition variable cut hangs and delays short, so the destructor has to set them
 * before it joins the server thread.
 */
#include "fakes/chat_fake.h"

#include "fakes/loopback_server.h"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/strings.h"

namespace zumira::fakes {

using OJson = nlohmann::ordered_json;

namespace {

// Replaces invalid UTF-8 with U+FFFD, since the default error handler would throw. The indent of
// -1 keeps the JSON on one line, which an SSE "data:" line needs.
std::string Dump(const OJson& j) { return j.dump(-1, ' ', false, OJson::error_handler_t::replace); }

// Wraps a delta in a chunk envelope whose finish_reason is null. A test that needs a finish reason
// has to pass its own JSON text to Reply::SSE.
std::string Event(OJson delta) {
  OJson choice = OJson::object();
  choice["index"] = 0;
  choice["delta"] = std::move(delta);
  choice["finish_reason"] = nullptr;
  OJson j = OJson::object();
  j["id"] = "chatcmpl-fake";
  j["object"] = "chat.completion.chunk";
  j["choices"] = OJson::array({std::move(choice)});
  return Dump(j);
}

}  // namespace

// One chunk without delay makes Handle send an ordinary body; adding Delay or CutOff turns the
// same reply into a chunked one.
Reply Reply::JSON(int status, std::string body) {
  Reply r;
  r.status = status;
  r.chunks.push_back({std::move(body), {}});
  return r;
}

// Gives each event a chunk of its own, so Delay spaces the events out: two events with done set
// make three chunks. Event text goes in unescaped and must not contain line feeds.
Reply Reply::SSE(const std::vector<std::string>& events, bool done) {
  Reply r;
  r.content_type = "text/event-stream";
  for (const auto& e : events) r.chunks.push_back({"data: " + e + "\n\n", {}});
  if (done) r.chunks.push_back({"data: [DONE]\n\n", {}});
  return r;
}

Reply Reply::Raw(std::vector<std::string> pieces, std::string content_type) {
  Reply r;
  r.content_type = std::move(content_type);
  for (auto& p : pieces) r.chunks.push_back({std::move(p), {}});
  return r;
}

// With no chunks but cut_off set, Handle skips the ordinary body, and the chunk provider fails on
// its first call.
Reply Reply::HeadOnly(int status) {
  Reply r;
  r.status = status;
  r.cut_off = true;
  return r;
}

Reply Reply::Hang() {
  Reply r;
  r.hang = true;
  return r;
}

std::string ContentEvent(std::string_view text, std::string_view role) {
  OJson delta = OJson::object();
  if (!role.empty()) delta["role"] = role;
  delta["content"] = text;
  return Event(std::move(delta));
}

std::string ReasoningEvent(std::string_view text) {
  OJson delta = OJson::object();
  delta["reasoning_content"] = text;
  return Event(std::move(delta));
}

std::string ToolCallEvent(int index, std::string_view id, std::string_view name, std::string_view args,
                          std::string_view type) {
  OJson call = OJson::object();
  if (index >= 0) call["index"] = index;
  if (!id.empty()) call["id"] = id;
  if (!type.empty()) call["type"] = type;
  OJson fn = OJson::object();
  if (!name.empty()) fn["name"] = name;
  // Written even when empty, unlike id, type and name, which are left out.
  fn["arguments"] = args;
  call["function"] = std::move(fn);
  OJson delta = OJson::object();
  delta["tool_calls"] = OJson::array({std::move(call)});
  return Event(std::move(delta));
}

std::string PlainAnswer(std::string_view content, std::string_view reasoning) {
  OJson msg = OJson::object();
  msg["role"] = "assistant";
  msg["content"] = content;
  if (!reasoning.empty()) msg["reasoning_content"] = reasoning;
  OJson choice = OJson::object();
  choice["index"] = 0;
  choice["message"] = std::move(msg);
  choice["finish_reason"] = "stop";
  OJson j = OJson::object();
  j["id"] = "chatcmpl-fake";
  j["object"] = "chat.completion";
  j["choices"] = OJson::array({std::move(choice)});
  return Dump(j);
}

std::string ErrorBody(std::string_view message, std::string_view code) {
  OJson err = OJson::object();
  err["message"] = message;
  err["code"] = code;
  OJson j = OJson::object();
  j["error"] = std::move(err);
  return Dump(j);
}

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (base::EqualFoldASCII(k, name)) return v;
  }
  return "";
}

// Tells a header sent with an empty value from an absent one; Header returns an empty string for
// both.
bool RecordedRequest::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (base::EqualFoldASCII(k, name)) return true;
  }
  return false;
}

// mu guards stopping, queue and requests, which server threads and the test share. The constructor
// sets up the server, thread and port.
struct ChatFake::State {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  std::deque<Reply> queue;
  std::vector<RecordedRequest> requests;

  // Waits d, or less when the server stops; false when it stops.
  bool Sleep(std::chrono::milliseconds d) {
    // The wait releases mu, so Push and other requests go on meanwhile. The predicate is checked
    // first, so a sleep begun after the stop returns false at once.
    std::unique_lock lock(mu);
    return !cv.wait_for(lock, d, [&] { return stopping; });
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    Reply reply;
    {
      // Recording and taking the reply under one lock pairs the nth recorded request with the nth
      // queued reply. The lock must end before Sleep, which takes mu itself.
      std::lock_guard lock(mu);
      RecordedRequest rec{req.method, req.path, {}, req.body};
      for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
      requests.push_back(std::move(rec));
      if (queue.empty()) {
        reply = Reply::JSON(500, ErrorBody("chat fake: no scripted reply"));
      } else {
        reply = std::move(queue.front());
        queue.pop_front();
      }
    }
    // A hang wins over the reply's status, chunks and cut_off. The 504 is set once hang_limit
    // passes or the server stops.
    if (reply.hang) {
      Sleep(reply.hang_limit);
      res.status = 504;
      res.set_content("chat fake: hang ended", "text/plain");
      return;
    }
    res.status = reply.status;
    // A single undelayed chunk, or none, needs no streaming. One SSE event plus the done marker is
    // already two chunks and goes out chunked.
    bool plain =
        !reply.cut_off && reply.chunks.size() <= 1 && (reply.chunks.empty() || reply.chunks[0].delay.count() == 0);
    if (plain) {
      res.set_content(reply.chunks.empty() ? std::string() : reply.chunks[0].data, reply.content_type);
      return;
    }
    // The provider runs after Handle has returned, so it shares ownership of the chunks and the
    // position instead of pointing into the local reply.
    auto chunks = std::make_shared<std::vector<Reply::Chunk>>(std::move(reply.chunks));
    auto next = std::make_shared<size_t>(0);
    bool cut_off = reply.cut_off;
    res.set_chunked_content_provider(reply.content_type,
                                     [this, chunks, next, cut_off](size_t, httplib::DataSink& sink) {
                                       if (*next < chunks->size()) {
                                         const auto& c = (*chunks)[(*next)++];
                                         if (c.delay.count() > 0 && !Sleep(c.delay)) return false;
                                         // An empty chunk contributes only its delay; in chunked
                                         // encoding a zero-length chunk would mark the end of the
                                         // body.
                                         if (!c.data.empty()) sink.write(c.data.data(), c.data.size());
                                         return true;
                                       }
                                       if (cut_off) return false;  // drops the connection without the final chunk
                                       sink.done();
                                       return true;
                                     });
  }
};

// Routes and options have to be in place before StartLoopback, because requests can arrive as soon
// as it listens. Both routes match any path.
ChatFake::ChatFake() : state_(std::make_unique<State>()) {
  State* s = state_.get();
  auto handler = [s](const httplib::Request& req, httplib::Response& res) { s->Handle(req, res); };
  s->server.Post(".*", handler);
  s->server.Get(".*", handler);
  // One exchange per connection: stopping the fake never waits out a client's idle connection.
  s->server.set_keep_alive_max_count(1);
  s->port = StartLoopback(s->server, s->thread);
}

ChatFake::~ChatFake() {
  {
    // Changing the flag under mu keeps a sleeper from missing the wake-up between its check and
    // its wait. Without this step the join below could last as long as a hang_limit, 30 seconds by
    // default.
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
  }
  state_->cv.notify_all();
  StopLoopback(state_->server, state_->thread);
}

void ChatFake::Push(Reply r) {
  std::lock_guard lock(state_->mu);
  state_->queue.push_back(std::move(r));
}

std::string ChatFake::BaseURL() const { return "http://127.0.0.1:" + std::to_string(state_->port) + "/v1"; }

// Zero or less when binding failed.
int ChatFake::Port() const { return state_->port; }

std::vector<RecordedRequest> ChatFake::Requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

// Counts replies not yet taken. A reply leaves the queue when its request arrives, so one still
// being streamed is not included.
size_t ChatFake::Pending() const {
  std::lock_guard lock(state_->mu);
  return state_->queue.size();
}

}  // namespace zumira::fakes
