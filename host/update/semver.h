// Semantic versions (MAJOR.MINOR.PATCH, optional -pre.release and +build)
// and their precedence: pre-releases come before their release, identifiers
// compared numerically when both are numbers, build metadata ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Host {

struct SemVer {
    unsigned long long major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;
};

std::optional<SemVer> parseSemVer(std::string_view text);
// Negative, zero or positive as a comes before, with or after b.
int compareSemVer(const SemVer& a, const SemVer& b);

}  // namespace Host
