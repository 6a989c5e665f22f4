// A scripted chat-completions server on 127.0.0.1 for tests: every request takes the next reply
// from a queue (status, content type, body chunks with optional delays, or a hang, or a cut-off
// connection) and is recorded for assertions. Runs on its own thread from construction to
// destruction; usable in-process by unit tests and as the model endpoint of a spawned binary.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zumira::fakes {

struct Reply {
  struct Chunk {
    std::string data;
    std::chrono::milliseconds delay{0};  // waited before sending this chunk
  };

  int status = 200;
  std::string content_type = "application/json";
  std::vector<Chunk> chunks;
  // Sends nothing at all (not even the head) until the server stops or hang_limit passes.
  bool hang = false;
  std::chrono::milliseconds hang_limit{30'000};
  // Closes the connection after the chunks, without ending the chunked body.
  bool cut_off = false;

  // A whole JSON (or any) body.
  static Reply JSON(int status, std::string body);
  // An event stream: each event becomes "data: <event>\n\n", then "data: [DONE]\n\n" when done.
  static Reply SSE(const std::vector<std::string>& events, bool done = true);
  // An event stream sent exactly as the given pieces (status 200).
  static Reply Raw(std::vector<std::string> pieces, std::string content_type = "text/event-stream");
  static Reply Hang();
  // Sends the head with this status, then drops the connection before any body byte.
  static Reply HeadOnly(int status);

  Reply& CutOff() {
    cut_off = true;
    return *this;
  }
  // Waits before every chunk.
  Reply& Delay(std::chrono::milliseconds d) {
    for (auto& c : chunks) c.delay = d;
    return *this;
  }
};

// Stream event payloads as providers send them.
std::string ContentEvent(std::string_view text, std::string_view role = "");
std::string ReasoningEvent(std::string_view text);
// A tool-call fragment; index < 0 leaves the "index" member out.
std::string ToolCallEvent(int index, std::string_view id, std::string_view name, std::string_view args,
                          std::string_view type = "");
// An ordinary (non-streamed) answer.
std::string PlainAnswer(std::string_view content, std::string_view reasoning = "");
// A provider error body {"error":{"message":…,"code":…}}.
std::string ErrorBody(std::string_view message, std::string_view code = "");

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // First value of a header (case-insensitive name), empty when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

class ChatFake {
 public:
  ChatFake();
  ~ChatFake();
  ChatFake(const ChatFake&) = delete;
  ChatFake& operator=(const ChatFake&) = delete;

  // Queues a reply. With the queue empty a request gets 500 "chat fake: no scripted reply".
  void Push(Reply r);
  // "http://127.0.0.1:<port>/v1"
  std::string BaseURL() const;
  int Port() const;
  std::vector<RecordedRequest> Requests() const;
  size_t Pending() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace zumira::fakes
