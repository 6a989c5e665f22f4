// The HTTP client against a hostile server on loopback: a gzip bomb, an endless body, a huge error
// body and a trickle are all cut off with bounded memory and a clear error.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <thread>

#include "fakes/loopback_server.h"
#include "net/http_client.h"
#include "testing/sanitizers.h"

namespace zumira::net {
namespace {

// gzip of n zero bytes.
std::string GzipZeros(size_t n) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string zeros(1 << 20, '\0'), out;
  char buf[1 << 16];
  for (size_t done = 0; done < n; done += zeros.size()) {
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    int flush = done + zeros.size() >= n ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

long PeakRSSKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

class HostileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    static const std::string bomb = GzipZeros(size_t{512} << 20);  // built once: about half a megabyte
    bomb_ = &bomb;
    server_.Get("/bomb", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(*bomb_, "application/json");
    });
    // An endless body (a line without end), for status 200 and 500.
    for (int status : {200, 500}) {
      server_.Get("/endless/" + std::to_string(status), [status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_chunked_content_provider("text/event-stream", [](size_t offset, httplib::DataSink& sink) {
          static const std::string piece(1 << 16, 'x');
          return offset < (size_t{2} << 30) && sink.write(piece.data(), piece.size());
        });
      });
    }
    // One byte every 100 ms after a head of 2 KiB, which must not carry it through a window.
    server_.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Padding", std::string(2048, 'p'));
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return offset < 200 && sink.write("x", 1);
      });
    });
    port_ = fakes::StartLoopback(server_, thread_);
    ASSERT_GT(port_, 0);
  }
  void TearDown() override { fakes::StopLoopback(server_, thread_); }

  Request Get(const std::string& path) const {
    Request req;
    req.url = "http://127.0.0.1:" + std::to_string(port_) + path;
    req.timeout = std::chrono::seconds(30);
    return req;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  const std::string* bomb_ = nullptr;
};

// AddressSanitizer keeps freed memory in quarantine (256 MiB by default), so under it the bound
// only tells a held limit from an unbounded 2 GiB body.
#ifdef ZUMIRA_TEST_ASAN
constexpr long kPeakGrowthKiB = 640 * 1024;
#else
constexpr long kPeakGrowthKiB = 96 * 1024;
#endif

TEST_F(HostileServer, OversizedBodiesFailAtTheLimitWithBoundedMemory) {
  long before = PeakRSSKiB();
  struct Case {
    std::string path;
    size_t limit;
  } cases[] = {{"/bomb", size_t{32} << 20}, {"/endless/200", size_t{8} << 20}, {"/bomb", size_t{1} << 20}};
  for (const auto& c : cases) {
    Request req = Get(c.path);
    req.max_body = c.limit;
    auto got = Do(base::Context::Background(), req);
    ASSERT_FALSE(got) << c.path;
    EXPECT_NE(got.error().message().find("reply body larger than " + std::to_string(c.limit) + " bytes"),
              std::string::npos)
        << got.error().message();
  }
  // The bomb expands to 512 MiB and the endless body to 2 GiB; the client holds at most the limit.
  EXPECT_LT(PeakRSSKiB() - before, kPeakGrowthKiB) << "peak resident KiB before " << before;
}

TEST_F(HostileServer, AnErrorBodyIsCutAndTheStatusStaysTheAnswer) {
  auto got = Do(base::Context::Background(), Get("/endless/500"));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->head.status, 500);
  EXPECT_EQ(got->body.size(), kMaxErrorBodyBytes);
}

TEST_F(HostileServer, ATrickleFailsAtTheLowSpeedCutoff) {
  Request req = Get("/trickle");
  req.low_speed_window = std::chrono::milliseconds(1500);
  req.low_speed_bytes = 64;  // the trickle sends about 15 in a window
  auto t0 = std::chrono::steady_clock::now();
  auto got = Do(base::Context::Background(), req);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message().find("low-speed cutoff"), std::string::npos) << got.error().message();
  EXPECT_LT(took, std::chrono::milliseconds(2600)) << "the first window ends it";
  // The default cuts a 1 B/s trickle within the first minute.
  EXPECT_LE(kLowSpeedWindow, std::chrono::seconds(60));
  EXPECT_GT(kLowSpeedBytes,
            static_cast<size_t>(std::chrono::duration_cast<std::chrono::seconds>(kLowSpeedWindow).count()));
}

}  // namespace
}  // namespace zumira::net
