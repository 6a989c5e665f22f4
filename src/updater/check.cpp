/*
 * Fetches the release manifest and reports whether the running version is behind it. Check settles
 * the two addresses, makes one GET, turns a failed exchange or an error status into an error, and
 * passes the body to decodeManifest. The decoded "latest" then goes through the version functions,
 * and only an outdated result looks for a package among the manifest's files. The strings stay as
 * the manifest gives them until Check trims what it returns.
 */
#include "updater/check.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json_record.h"
#include "base/strings.h"
#include "env/vars.h"
#include "net/http_client.h"
#include "updater/semver.h"

namespace zumira::updater {
namespace {

struct manifestEntry {
  std::string OS, Arch, URL, Sha256;
};

struct manifestFile {
  std::string Latest;
  std::vector<manifestEntry> Files;
};

// Strict about types but lenient about a missing file list: an absent or null "files" gives an
// empty list, while a "files" of another type, or one bad entry, fails the whole manifest.
base::Result<manifestFile> decodeManifest(std::string_view body) {
  auto json = base::ParseJson(body);
  if (!json) return base::Fail(json.error());
  auto rec = base::JsonRecord::Of(*json, "manifestFile");
  if (!rec) return base::Fail(rec.error());
  manifestFile out;
  if (auto st = rec->String("latest", out.Latest); !st) return base::Fail(st.error());
  const base::Json* files = rec->Find("files");
  if (!files || files->is_null()) return out;
  if (!files->is_array()) return base::Fail(rec->TypeError("files", *files, "array"));
  for (const auto& item : *files) {
    auto entry_rec = base::JsonRecord::Of(item, "manifestFile.files");
    if (!entry_rec) return base::Fail(entry_rec.error());
    manifestEntry e;
    // Pairs each JSON key with the member it fills, so all four share one error path.
    for (auto [key, field] : {std::pair<const char*, std::string*>{"os", &e.OS},
                              {"arch", &e.Arch},
                              {"url", &e.URL},
                              {"sha256", &e.Sha256}}) {
      if (auto st = entry_rec->String(key, *field); !st) return base::Fail(st.error());
    }
    out.Files.push_back(std::move(e));
  }
  return out;
}

}  // namespace

// A code outside the table comes back as the number alone, 418 as "418".
std::string statusLine(int code) {
  static const std::pair<int, const char*> kReasons[] = {
      {400, "Bad Request"},           {401, "Unauthorized"},    {403, "Forbidden"},   {404, "Not Found"},
      {405, "Method Not Allowed"},    {408, "Request Timeout"}, {410, "Gone"},        {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  for (const auto& [c, reason] : kReasons) {
    if (c == code) return std::to_string(code) + " " + reason;
  }
  return std::to_string(code);
}

base::Result<Result> Check(const base::Context& ctx, std::string_view manifest_url, std::string_view install_url,
                           std::string_view current) {
  const env::Vars& vars = env::Current();
  std::string manifest = base::Trim(manifest_url);
  // A blank argument counts as not given, since the trimmed text is what is tested.
  if (manifest.empty()) manifest = vars.ManifestURL;
  std::string install = base::Trim(install_url);
  if (install.empty()) install = vars.WindowsInstallURL;

  net::Request req;
  req.method = "GET";
  req.url = manifest;
  req.headers.Set("User-Agent", kUserAgent);
  req.timeout = kCheckTimeout;
  req.max_body = kMaxManifestBytes;
  auto resp = net::Do(ctx, req);
  if (!resp) return base::Fail(resp.error());
  if (resp->head.status >= 400) {
    // The body is cut at a UTF-8 boundary so that a long error page cannot flood the message.
    return base::Fail(base::MakeError("manifest %s: %s", statusLine(resp->head.status),
                                      base::CutUTF8(base::Trim(resp->body), base::kMaxShownErrorBody)));
  }
  auto mf = decodeManifest(resp->body);
  if (!mf) return base::Fail(mf.error());

  Result res;
  res.Current = base::Trim(current);
  // A "latest" that is not a version number is shown nowhere and compared with nothing.
  res.Latest = base::Trim(mf->Latest);
  if (!isVersionText(res.Latest)) res.Latest.clear();
  res.ReleaseURL = install;
  // With nothing to compare, Outdated stays false, but ReleaseURL is already set for the caller.
  if (res.Current.empty() || base::EqualFoldASCII(res.Current, "dev") || res.Latest.empty()) return res;
  res.Outdated = isOlder(res.Current, res.Latest);
  if (res.Outdated) {
    for (const auto& f : mf->Files) {
      // The first matching entry with an address wins; one with a blank address is passed over. If
      // none matches, Outdated stays true with an empty DownloadURL, so callers must check for
      // that.
      if (f.OS == "windows" && f.Arch == "amd64" && !base::IsBlank(f.URL)) {
        res.DownloadURL = base::Trim(f.URL);
        res.Sha256 = base::Trim(f.Sha256);
        break;
      }
    }
  }
  return res;
}

}  // namespace zumira::updater
