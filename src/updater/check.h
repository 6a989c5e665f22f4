// The update check: one GET of the release manifest, compared with the running version.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace zumira::updater {

// The whole exchange with the manifest server must end within this time.
inline constexpr std::chrono::seconds kCheckTimeout{12};
inline constexpr const char* kUserAgent = "zumira-cli-updater";
// Largest manifest read.
inline constexpr size_t kMaxManifestBytes = 1 << 20;

// The two addresses the chat hands to its background check.
struct Options {
  std::string ManifestURL;
  std::string InstallURL;
};

// The outcome of one check.
struct Result {
  std::string Current;      // running version, trimmed
  std::string Latest;       // the manifest's "latest", trimmed; empty unless a version number
  std::string ReleaseURL;   // install-script address for the upgrade hint
  std::string DownloadURL;  // windows/amd64 package address, when outdated
  std::string Sha256;       // its checksum (reported, not verified), when outdated
  bool Outdated = false;
};

// Fetches the manifest (blank addresses fall back to the build profile's ManifestURL and
// WindowsInstallURL) and compares its "latest" with current. Nothing is downloaded.
// Errors: the transport's, "manifest <status line>: <body>" for a status of 400 or above, and
// the manifest's decoding error.
base::Result<Result> Check(const base::Context& ctx, std::string_view manifest_url, std::string_view install_url,
                           std::string_view current);

// "404 Not Found": the code and its reason phrase (the code alone when the phrase is unknown).
std::string statusLine(int code);

}  // namespace zumira::updater
