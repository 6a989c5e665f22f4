/*
 * Checks how a profile's addresses are derived from a login base and an order address, how two
 * environment overrides move the current profile, and which order hosts result. The derivation
 * tests pass their input directly or through a map-backed lookup, so they do not depend on the
 * process environment. The last two tests use the process-wide profile behind Init and Current,
 * which is settled once. That is why the overrides are cleared during static initialization,
 * before main runs, and why the read-once test needs a process of its own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/environ.h"
#include "config/dotenv.h"
#include "env/build_settings.h"
#include "env/vars.h"

namespace zumira::env {
namespace {

using ::testing::ElementsAre;

// Overrides from the developer's shell would move every expected address; clear them before any
// test can fix the profiles.
[[maybe_unused]] const bool kOverridesCleared = [] {
  ::unsetenv("ZUMIRA_AUTH_BASE_URL");
  ::unsetenv("ZUMIRA_ORDER_MCP_URL");
  // The value itself is unused; it gives the constant an initializer, whose side effect is the
  // point.
  return true;
}();

// The map is captured by value, so the returned function stays valid after the caller's temporary
// is gone. An absent name gives nullopt, which keeps "not set" apart from "set to an empty
// string".
EnvLookup Lookup(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(EnvVars, ProfileVarsDerivesAddresses) {
  Vars v = profileVars("prod", "  https://login.example//  ", " https://mcp.example/order/user/mcp ");
  EXPECT_EQ(v.Name, "prod");
  EXPECT_EQ(v.AuthBaseURL, "https://login.example");
  EXPECT_EQ(v.ManifestURL, "https://login.example/cli/manifest.json");
  EXPECT_EQ(v.InstallURL, "https://login.example/install");
  EXPECT_EQ(v.WindowsInstallURL, "https://login.example/window/install");
  EXPECT_EQ(v.OfficialMCPURL, "https://login.example/cli");
  EXPECT_EQ(v.ZumiraMCPURL, "https://mcp.example/order/user/mcp");
}

TEST(EnvVars, HostNames) {
  // The host comes out in lower case, without port or IPv6 brackets. An address without a scheme
  // or with an unclosed bracket gives an empty string instead of an error.
  const std::pair<std::string, std::string> cases[] = {
      {" HTTPS://MCP.Example.COM:8443/order ", "mcp.example.com"},
      {"http://[::1]:9/order", "::1"},
      {"mcp.example.com/order", ""},
      {"https://[oops/order", ""},
      {"", ""},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(zumiraMCPHostname(url), host) << url;
}

TEST(EnvVars, ProfilesAndStartupOverrides) {
  // Expected hosts are computed from the build settings, so changing an address there does not
  // break the test.
  std::string test3_host = zumiraMCPHostname(build::kTest3OrderMCPURL);
  std::string prod_host = zumiraMCPHostname(build::kProdOrderMCPURL);

  Profiles plain = resolveProfiles("prod", Lookup({}));
  EXPECT_EQ(plain.current.Name, "prod");
  EXPECT_EQ(plain.current.ZumiraMCPURL, build::kProdOrderMCPURL);
  EXPECT_THAT(plain.orderHosts, ElementsAre(test3_host, prod_host));

  Profiles over = resolveProfiles("prod", Lookup({{"ZUMIRA_AUTH_BASE_URL", " http://127.0.0.1:8080/ "},
                                                  {"ZUMIRA_ORDER_MCP_URL", "http://127.0.0.1:9090/order/user/mcp"}}));
  EXPECT_EQ(over.current.AuthBaseURL, "http://127.0.0.1:8080");
  EXPECT_EQ(over.current.ManifestURL, "http://127.0.0.1:8080/cli/manifest.json");
  EXPECT_EQ(over.current.ZumiraMCPURL, "http://127.0.0.1:9090/order/user/mcp");
  EXPECT_EQ(over.prod.ZumiraMCPURL, over.current.ZumiraMCPURL);
  EXPECT_EQ(over.test3.ZumiraMCPURL, build::kTest3OrderMCPURL) << "only the current profile moves";
  EXPECT_THAT(over.orderHosts, ElementsAre(test3_host, "127.0.0.1"));

  // An override that is empty or only blanks counts as not set, so the built-in addresses remain.
  Profiles blank = resolveProfiles("prod", Lookup({{"ZUMIRA_AUTH_BASE_URL", "  "}, {"ZUMIRA_ORDER_MCP_URL", ""}}));
  EXPECT_EQ(blank.current.AuthBaseURL, plain.current.AuthBaseURL);
  EXPECT_EQ(blank.current.ZumiraMCPURL, plain.current.ZumiraMCPURL);

  // Pointing test3 at the prod order address gives both profiles the same host, which is the
  // duplicate case.
  Profiles test3 = resolveProfiles("test3", Lookup({{"ZUMIRA_ORDER_MCP_URL", build::kProdOrderMCPURL}}));
  EXPECT_EQ(test3.current.Name, "test3");
  // The build constant goes through profileVars as well, so both sides are normalized alike.
  EXPECT_EQ(test3.current.AuthBaseURL, zumira::env::profileVars("", build::kTest3AuthBaseURL, "").AuthBaseURL);
  EXPECT_THAT(test3.orderHosts, ElementsAre(prod_host)) << "the same host is listed once";

  Profiles broken = resolveProfiles("prod", Lookup({{"ZUMIRA_ORDER_MCP_URL", "not a url"}}));
  EXPECT_THAT(broken.orderHosts, ElementsAre(test3_host)) << "an empty host is dropped";
}

TEST(EnvVars, CurrentMatchesBuildProfile) {
  EXPECT_EQ(Current().Name, build::kProfile);
  // Comparing addresses, not contents, shows that each call returns the same object.
  EXPECT_EQ(&Current(), &Current());
  EXPECT_TRUE(MatchZumiraOrderMCP(Current().ZumiraMCPURL));
}

// Init reads the two overrides from the process environment once; later changes of the
// environment (a .env file loaded with the configuration) do not move the profile. Runs in a
// freshly started copy of this test binary so that the profiles are not fixed yet.
TEST(EnvVarsDeathTest, StartupOverrideIsReadOnce) {
  // This style starts the binary again and reruns this test up to EXPECT_EXIT. The child's static
  // initializer clears the overrides first, and the Setenv calls below then set them again before
  // Init.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The parent runs the Setenv calls too, so its earlier values are kept for restoring at the end.
  std::optional<std::string> old_auth = base::LookupEnv("ZUMIRA_AUTH_BASE_URL");
  std::optional<std::string> old_order = base::LookupEnv("ZUMIRA_ORDER_MCP_URL");
  ASSERT_TRUE(base::Setenv("ZUMIRA_AUTH_BASE_URL", "http://127.0.0.1:1/"));
  ASSERT_TRUE(base::Setenv("ZUMIRA_ORDER_MCP_URL", "http://127.0.0.1:2/order/user/mcp"));
  // The first Init fixes the profile. The order override is then removed and loaded again with
  // another host, and the second Init must change nothing. The addresses go to standard error so
  // that a mismatch shows what was in effect.
  EXPECT_EXIT(
      {
        Init();
        (void)base::Unsetenv("ZUMIRA_ORDER_MCP_URL");
        config::loadEnvText("ZUMIRA_ORDER_MCP_URL=https://elsewhere.example/order/user/mcp\n");
        Init();
        bool ok = Current().AuthBaseURL == "http://127.0.0.1:1" &&
                  Current().InstallURL == "http://127.0.0.1:1/install" &&
                  Current().ZumiraMCPURL == "http://127.0.0.1:2/order/user/mcp" &&
                  MatchZumiraOrderMCP("http://127.0.0.1:2/order/user/mcp") &&
                  !MatchZumiraOrderMCP("https://elsewhere.example/order/user/mcp");
        std::fprintf(stderr, "current=%s %s\n", Current().AuthBaseURL.c_str(), Current().ZumiraMCPURL.c_str());
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "current=http://127.0.0.1:1 http://127.0.0.1:2/order/user/mcp");
  // A variable that was absent before is removed again, not set to an empty string. The pointers
  // let the loop refer to the saved values without copying them.
  for (auto [name, old] :
       {std::pair{"ZUMIRA_AUTH_BASE_URL", &old_auth}, std::pair{"ZUMIRA_ORDER_MCP_URL", &old_order}}) {
    if (*old) {
      (void)base::Setenv(name, **old);
    } else {
      (void)base::Unsetenv(name);
    }
  }
}

}  // namespace
}  // namespace zumira::env
