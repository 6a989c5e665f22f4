/*
 * Serves one request on a socket using poll with absolute deadlines, so a peer that trickles bytes
 * cannot stretch a phase. serveConnection feeds a headReader until the head ends, settles how the
 * body is framed, and gives the handler a connectionBody that reads the socket only when asked.
 * Bytes received past the head travel on to the body through rest(). Heads that are refused get a
 * short text reply and never reach the handler; every reply is followed by Drain.
 */
#include "net/server/http_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>

#include "base/strings.h"
#include "net/server/chunked_body.h"

namespace zumira::net::server {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadSize = 16 << 10;
// After the reply, what a peer still sends is read and dropped for a while, so that closing with
// unread bytes does not reset the connection before the peer has read the reply.
constexpr size_t kDrainBytes = 2 << 20;
constexpr std::chrono::milliseconds kDrainTime{1000};

enum class Io { kOk, kEof, kTimeout, kError };

// Waits until fd is ready for events or the deadline passes.
Io WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as a timeout.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Io::kTimeout;
    pollfd p{fd, events, 0};
    // The cap keeps the value inside an int; a longer wait just takes several rounds of the loop.
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
    // An error or hang-up on the socket also counts as ready; the recv or send that follows
    // reports it.
    if (n > 0) return Io::kOk;
    if (n < 0 && errno != EINTR) return Io::kError;
  }
}

// Reads what has arrived (at most cap bytes) into buf.
Io ReadSome(int fd, std::string& buf, size_t cap, Clock::time_point deadline) {
  for (;;) {
    if (Io w = WaitFor(fd, POLLIN, deadline); w != Io::kOk) return w;
    char tmp[kReadSize];
    ssize_t n = ::recv(fd, tmp, std::min(cap, sizeof tmp), MSG_DONTWAIT);
    if (n > 0) {
      buf.assign(tmp, static_cast<size_t>(n));
      return Io::kOk;
    }
    if (n == 0) return Io::kEof;
    // Readiness can prove false, so these cases go back to waiting; the deadline stays the same
    // across retries.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Io::kError;
  }
}

// Sends piece by piece as the socket accepts it. False means the deadline passed or the send
// failed, possibly with part of the data already sent.
bool WriteAll(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    if (WaitFor(fd, POLLOUT, deadline) != Io::kOk) return false;
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Ends the sending side first, so the peer sees the end of the reply, then discards input until
// EOF, an error, the time limit or the byte limit, whichever comes first.
void Drain(int fd) {
  ::shutdown(fd, SHUT_WR);
  auto deadline = Clock::now() + kDrainTime;
  std::string buf;
  for (size_t got = 0; got < kDrainBytes;) {
    if (ReadSome(fd, buf, kReadSize, deadline) != Io::kOk) return;
    got += buf.size();
  }
}

std::string IoError(Io io) {
  return io == Io::kTimeout ? "i/o timeout" : io == Io::kEof ? "unexpected EOF" : "read error";
}

// The body as framed by the head: none, a length, or chunks.
class connectionBody : public requestBody {
 public:
  enum class Framing { kNone, kLength, kChunked };
  connectionBody(int fd, Framing framing, uint64_t length, bool expect_continue, std::string early,
                 Clock::time_point deadline, Clock::time_point write_deadline, std::function<void()> on_read)
      : fd_(fd),
        framing_(framing),
        length_(length),
        expect_continue_(expect_continue),
        early_(std::move(early)),
        deadline_(deadline),
        write_deadline_(write_deadline),
        on_read_(std::move(on_read)) {}

  // Works once, since the bytes are consumed from the socket; a second call fails even if the
  // first one did. on_read_ runs after a failed read too, because the handler goes on working
  // either way.
  base::Result<std::string> ReadAll(size_t limit) override {
    if (read_) return base::Fail("http: body already read");
    read_ = true;
    auto body = Read(limit);
    if (on_read_) on_read_();
    return body;
  }

 private:
  base::Result<std::string> Read(size_t limit) {
    if (framing_ == Framing::kNone) return std::string();
    // A declared length over the limit is refused before 100 Continue invites the peer to send it.
    // A chunked body has no declared length, so ReadChunks checks as it goes.
    if (framing_ == Framing::kLength && length_ > limit) return base::Fail("http: request body too large");
    if (expect_continue_ && !WriteAll(fd_, "HTTP/1.1 100 Continue\r\n\r\n", write_deadline_)) {
      return base::Fail("write error");
    }
    return framing_ == Framing::kLength ? ReadLength() : ReadChunks(limit);
  }

  base::Result<std::string> ReadLength() {
    // With length_ 5 and "abc" in early_, the body starts as "abc" and the loop asks for at most 2
    // more bytes. Early bytes beyond length_ are left out.
    std::string body = early_.substr(0, std::min<uint64_t>(early_.size(), length_));
    std::string buf;
    while (body.size() < length_) {
      Io io = ReadSome(fd_, buf, static_cast<size_t>(length_ - body.size()), deadline_);
      if (io != Io::kOk) return base::Fail(IoError(io));
      body += buf;
    }
    return body;
  }

  base::Result<std::string> ReadChunks(size_t limit) {
    chunkedDecoder decoder;
    std::string body;
    std::string buf = std::move(early_);
    for (;;) {
      auto step = decoder.Feed(buf, body);
      // Comes before the look at step, so a body whose final piece crosses the limit is refused
      // although it is complete.
      if (body.size() > limit) return base::Fail("http: request body too large");
      if (step == chunkedDecoder::Step::kDone) return body;
      if (step == chunkedDecoder::Step::kMalformed) return base::Fail("malformed chunked encoding");
      // ReadSome replaces the contents of buf, so the decoder gets each byte once.
      if (Io io = ReadSome(fd_, buf, kReadSize, deadline_); io != Io::kOk) return base::Fail(IoError(io));
    }
  }

  int fd_;
  Framing framing_;
  uint64_t length_;
  bool expect_continue_;
  std::string early_;  // body bytes that came with the head
  Clock::time_point deadline_, write_deadline_;
  std::function<void()> on_read_;
  bool read_ = false;
};

void Reply(int fd, const httpResponse& res, bool head_only, std::chrono::milliseconds timeout,
           const workingFunc& working = {}) {
  WriteAll(fd, serializeResponse(res, head_only), Clock::now() + timeout);
  // Reported before draining, so that a connection which is only draining no longer counts as
  // busy.
  if (working) working(false);
  Drain(fd);
}

void ReplyText(int fd, int status, const std::string& text, std::chrono::milliseconds timeout) {
  httpResponse res;
  res.Content(status, text + "\n", "text/plain; charset=utf-8");
  Reply(fd, res, false, timeout);
}

// The length named by every Content-Length field (they must agree); nothing when there is none.
std::optional<base::Result<uint64_t>> ContentLength(const httpRequest& req) {
  std::optional<base::Result<uint64_t>> length;
  for (const auto& [k, v] : req.headers) {
    if (!base::EqualFoldASCII(k, "Content-Length")) continue;
    uint64_t n = 0;
    // Eighteen digits stay below 10^18, which fits in 64 bits. For a value that fails this test, n
    // may wrap, but it is then discarded.
    bool ok = !v.empty() && v.size() <= 18;
    for (char c : v) {
      ok = ok && c >= '0' && c <= '9';
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!ok || (length && *length && **length != n)) return base::Result<uint64_t>(base::Fail("bad Content-Length"));
    length = n;
  }
  return length;
}

}  // namespace

void serveConnection(int fd, const connectionLimits& limits, const httpHandler& handler, const workingFunc& working) {
  auto head_deadline = Clock::now() + limits.head_timeout;
  headReader reader(limits.head);
  bool any = false;
  std::string buf;
  while (reader.step() == headReader::Step::kMore) {
    Io io = ReadSome(fd, buf, kReadSize, head_deadline);
    // A peer that sent part of a head is told about the timeout. One that sent nothing, closed
    // early or failed gets no reply.
    if (io == Io::kTimeout && any) return ReplyText(fd, 408, "request timeout", limits.write_timeout);
    if (io != Io::kOk) return;
    any = true;
    reader.Feed(buf);
  }
  if (reader.step() == headReader::Step::kTooLarge) {
    return ReplyText(fd, 431, "request header fields too large", limits.write_timeout);
  }
  if (reader.step() == headReader::Step::kMalformed) {
    return ReplyText(fd, 400, "bad request: " + reader.problem(), limits.write_timeout);
  }
  const httpRequest& req = reader.request();

  auto framing = connectionBody::Framing::kNone;
  uint64_t length = 0;
  auto cl = ContentLength(req);
  if (req.Has("Transfer-Encoding")) {
    if (!base::EqualFoldASCII(base::Trim(req.Header("Transfer-Encoding")), "chunked")) {
      return ReplyText(fd, 501, "unsupported transfer encoding", limits.write_timeout);
    }
    // The two fields could name different ends for the body, so having both is refused rather than
    // one preferred.
    if (cl) return ReplyText(fd, 400, "bad request: both Content-Length and Transfer-Encoding", limits.write_timeout);
    framing = connectionBody::Framing::kChunked;
  } else if (cl) {
    if (!*cl) return ReplyText(fd, 400, "bad request: " + cl->error().message(), limits.write_timeout);
    length = **cl;
    framing = length > 0 ? connectionBody::Framing::kLength : connectionBody::Framing::kNone;
  }
  bool expect_continue = req.version == "HTTP/1.1" && base::EqualFoldASCII(req.Header("Expect"), "100-continue");

  // Both body deadlines run from here, not from the call to ReadAll, so a handler that delays
  // reading leaves itself less time.
  auto now = Clock::now();
  auto read = [&working] {
    if (working) working(true);
  };
  // Without a body the request is already whole, so work is reported now and the body gets an
  // empty callback to avoid a second report. Otherwise ReadAll reports it after reading.
  if (framing == connectionBody::Framing::kNone) read();
  connectionBody body(fd, framing, length, expect_continue, reader.rest(), now + limits.body_timeout,
                      now + limits.write_timeout,
                      framing == connectionBody::Framing::kNone ? std::function<void()>() : read);
  httpResponse res;
  handler(req, body, res);
  Reply(fd, res, req.method == "HEAD", limits.write_timeout, working);
}

}  // namespace zumira::net::server
