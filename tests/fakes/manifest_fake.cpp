/*
 * Serves one configurable manifest answer over loopback HTTP and records who asked for it. Set,
 * Hold and Release change state that the GET handler reads under the same mutex. The handler
 * records the hit, waits while requests are held, and only then picks its answer. Destruction
 * releases waiting handlers before it joins the server thread.
 */
#include "fakes/manifest_fake.h"

#include "fakes/loopback_server.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace zumira::fakes {

// An empty file list still yields "files":[] because the array is created before the loop.
std::string ManifestBody(const std::string& latest, const std::vector<ManifestFile>& files) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["latest"] = latest;
  j["files"] = nlohmann::ordered_json::array();
  for (const auto& f : files) {
    j["files"].push_back({{"os", f.os}, {"arch", f.arch}, {"url", f.url}, {"sha256", f.sha256}});
  }
  return j.dump();
}

// mu guards the answer, hits and held. Until Set is called, the answer is version 0.0.0 with no
// files.
struct ManifestFake::State {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  int status = 200;
  std::string body = ManifestBody("0.0.0");
  std::string content_type = "application/json";
  std::vector<Hit> hits;
  bool held = false;
  std::condition_variable released;
};

ManifestFake::ManifestFake() : state_(std::make_unique<State>()) {
  State* s = state_.get();
  s->server.Get(".*", [s](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(s->mu);
    // Recorded before the wait, so a test can see a held request in Hits and then release it.
    s->hits.push_back({req.path, req.get_header_value("User-Agent")});
    // Waiting gives up mu, so Set, Hits and Release still work, and an answer set during the hold
    // is the one sent. After ten seconds the request proceeds even if still held.
    s->released.wait_for(lock, std::chrono::seconds(10), [s] { return !s->held; });
    if (req.path != "/cli/manifest.json") {
      res.status = 404;
      res.set_content("no such path", "text/plain");
      return;
    }
    res.status = s->status;
    res.set_content(s->body, s->content_type);
  });
  // One exchange per connection: stopping the fake never waits out a client's idle connection.
  s->server.set_keep_alive_max_count(1);
  s->port = StartLoopback(s->server, s->thread);
}

ManifestFake::~ManifestFake() {
  // Without this, the join could wait out the handler's ten-second limit.
  Release();
  StopLoopback(state_->server, state_->thread);
}

// One lock covers all three values, so a request cannot see a mix of old and new. Leaving out
// content_type resets it to JSON.
void ManifestFake::Set(int status, std::string body, std::string content_type) {
  std::lock_guard lock(state_->mu);
  state_->status = status;
  state_->body = std::move(body);
  state_->content_type = std::move(content_type);
}

void ManifestFake::Hold() {
  std::lock_guard lock(state_->mu);
  state_->held = true;
}

void ManifestFake::Release() {
  {
    std::lock_guard lock(state_->mu);
    state_->held = false;
  }
  // Notified after mu is free, so a woken handler can take it right away.
  state_->released.notify_all();
}

std::string ManifestFake::URL() const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + "/cli/manifest.json";
}

std::vector<ManifestFake::Hit> ManifestFake::Hits() const {
  std::lock_guard lock(state_->mu);
  return state_->hits;
}

}  // namespace zumira::fakes
