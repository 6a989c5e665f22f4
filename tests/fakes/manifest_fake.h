// A release-manifest server for tests: cpp-httplib on 127.0.0.1 with a port the system picks.
// GET of the manifest path answers with the status and body last set; every request's path and
// User-Agent are recorded. Runs from construction to destruction.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zumira::fakes {

// A manifest body: {"latest":…,"files":[{"os","arch","url","sha256"}…]}.
struct ManifestFile {
  std::string os, arch, url, sha256;
};
std::string ManifestBody(const std::string& latest, const std::vector<ManifestFile>& files = {});

class ManifestFake {
 public:
  ManifestFake();
  ~ManifestFake();
  ManifestFake(const ManifestFake&) = delete;
  ManifestFake& operator=(const ManifestFake&) = delete;

  // The answer to GET /cli/manifest.json (other paths get 404 "no such path").
  void Set(int status, std::string body, std::string content_type = "application/json");
  // Requests wait (ten seconds at most) until Release, so a client's pending state can be seen.
  void Hold();
  void Release();
  // "http://127.0.0.1:<port>/cli/manifest.json"
  std::string URL() const;

  struct Hit {
    std::string path;
    std::string user_agent;
  };
  std::vector<Hit> Hits() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace zumira::fakes
