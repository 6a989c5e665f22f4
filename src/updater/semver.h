// Version texts of releases: reading "v1.2.3-rc1+build" as three numbers, ordering, display form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zumira::updater {

using Semver = std::array<uint64_t, 3>;

// Major, minor and patch of a version text; nullopt when the text is not a version. One leading
// lower-case "v" is dropped, a "-pre-release" and "+build" part ignored, missing parts read as 0.
std::optional<Semver> parseSemver(std::string_view text);

// Whether a text is a version number as a manifest may give it: one parseSemver reads, made of
// letters, digits, dots, hyphens and plus signs only, at most 64 bytes. Nothing else from the
// manifest is ever shown as a version.
bool isVersionText(std::string_view text);

// Whether a is older than b: numerically when both are versions, otherwise any difference of the
// trimmed texts counts as older whenever b is not empty.
bool isOlder(std::string_view a, std::string_view b);

// "v0.0.1" for "0.0.1"; texts starting with v or V unchanged; "dev" for a blank text.
std::string formatVer(std::string_view text);

}  // namespace zumira::updater
