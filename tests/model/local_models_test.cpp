/*
 * Checks how model lists are parsed and how model servers on the local machine are found. The
 * parsing test hands literal JSON bodies to ParseModelList and compares the ids it returns,
 * without a network. The probing test starts HTTP servers on loopback, passes their ports to
 * ProbeLocalServers as presets, and checks which servers come back, with what address and models,
 * and how long the whole call took.
 */
#include "model/local_models.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fakes/loopback_server.h"

namespace zumira::model {
namespace {

using ::testing::ElementsAre;

TEST(LocalModels, ModelListsInBothShapes) {
  struct Case {
    std::string body;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {R"({"object":"list","data":[{"id":"qwen2.5:7b"},{"id":"llama3"}]})", {"qwen2.5:7b", "llama3"}},
      {R"({"models":[{"name":"gemma:2b","model":"gemma:2b"},{"model":"phi3"}]})", {"gemma:2b", "phi3"}},
      // Blank ids are dropped and control sequences removed.
      {R"({"data":[{"id":""},{"id":"bad\u001b[31m-red"},{"other":1}]})", {"bad-red"}},
      {R"({"data":[]})", {}},
  };
  for (const auto& c : cases) {
    auto ids = ParseModelList(c.body);
    ASSERT_TRUE(ids) << c.body;
    EXPECT_EQ(*ids, c.ids) << c.body;
  }
  // A body of the wrong shape is a failure, unlike the empty data array above, which succeeds with
  // no ids.
  for (const char* bad : {"[]", R"({"data":{}})", "not json", R"({"error":"x"})"}) {
    EXPECT_FALSE(ParseModelList(bad)) << bad;
  }
  // The ids m0 to m79 all differ, so a shorter result comes from the cap and not from merged
  // duplicates. A list that is too long is cut, not refused.
  std::string many = R"({"data":[)";
  for (int i = 0; i < 80; ++i) many += (i ? "," : "") + std::string(R"({"id":"m)") + std::to_string(i) + "\"}";
  many += "]}";
  auto ids = ParseModelList(many);
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->size(), kMaxListedModels);
}

// Three servers on loopback: one that lists models only on the older path, one that answers
// nothing but errors, and one that never answers; and a port where nothing listens.
TEST(LocalModels, ProbeFindsTheServersThatAnswerWithinTheLimit) {
  httplib::Server tags, broken, silent;
  // This server has no /v1/models route, so httplib answers 404 there and the probe must go on to
  // the second path.
  tags.Get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"models":[{"name":"qwen2.5:7b"}]})", "application/json");
  });
  broken.Get("/v1/models", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  silent.Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
    // The body sent after the sleep is a valid list, so only the probe's time limit keeps this
    // server out of the result.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    res.set_content(R"({"data":[{"id":"late"}]})", "application/json");
  });
  std::thread t1, t2, t3;
  const int p_tags = fakes::StartLoopback(tags, t1);
  const int p_broken = fakes::StartLoopback(broken, t2);
  const int p_silent = fakes::StartLoopback(silent, t3);
  ASSERT_GT(p_tags, 0);
  ASSERT_GT(p_broken, 0);
  ASSERT_GT(p_silent, 0);
  int p_closed = 0;
  {
    // Starting and stopping a server yields a port number that was free a moment ago and now has
    // no listener.
    httplib::Server gone;
    std::thread t;
    p_closed = fakes::StartLoopback(gone, t);
    fakes::StopLoopback(gone, t);
  }

  auto local = [](std::string id, int port) {
    return config::LocalServerPreset{id, id, port, {"/v1/models", "/api/tags"}, "K"};
  };
  const auto start = std::chrono::steady_clock::now();
  auto found = ProbeLocalServers(base::Context::Background(), {local("silent", p_silent), local("tags", p_tags),
                                                               local("broken", p_broken), local("closed", p_closed)});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].preset.id, "tags");
  // The base URL ends in /v1 even though the models were listed through /api/tags.
  EXPECT_EQ(found[0].base_url, "http://127.0.0.1:" + std::to_string(p_tags) + "/v1");
  EXPECT_THAT(found[0].models, ElementsAre("qwen2.5:7b"));
  // The probes run side by side and the silent server is given up after the limit.
  EXPECT_LT(took, std::chrono::milliseconds(1500));

  // The threads must have ended before their std::thread objects go out of scope, because
  // destroying a joinable one terminates the process.
  fakes::StopLoopback(tags, t1);
  fakes::StopLoopback(broken, t2);
  fakes::StopLoopback(silent, t3);
}

}  // namespace
}  // namespace zumira::model
