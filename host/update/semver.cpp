/*
 * Splits a version text into three numbers and a list of pre-release identifiers, then orders two
 * such results. Parsing is strict and refuses the whole text on the first bad piece. The
 * comparison relies on that, since it ranks numeric identifiers by length first and so needs them
 * free of leading zeros.
 */
#include "host/update/semver.h"

#include <charconv>

namespace Host {

namespace {

bool isNumber(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Refuses leading zeros (01) and values too large for the type, while a lone 0 passes.
std::optional<unsigned long long> number(std::string_view s) {
    if (!isNumber(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    unsigned long long v = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Empty pieces are kept, so "1..2" gives three and an empty text gives one; the callers then
// refuse the empty piece.
std::vector<std::string_view> split(std::string_view s, char by) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == by) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

bool validIdentifier(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
                             std::string_view::npos;
}

}  // namespace

std::optional<SemVer> parseSemVer(std::string_view text) {
    // Build metadata goes first because it may hold a dash: in 1.2.3+a-b the dash starts no
    // pre-release.
    if (size_t plus = text.find('+'); plus != std::string_view::npos) {
        for (std::string_view id : split(text.substr(plus + 1), '.'))
            if (!validIdentifier(id)) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view pre;
    if (size_t dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        text = text.substr(0, dash);
        // An empty list means a full release, so "1.0.0-" must fail here rather than pass as
        // 1.0.0.
        if (pre.empty()) return std::nullopt;
    }
    std::vector<std::string_view> core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    SemVer v;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (!pre.empty())
        for (std::string_view id : split(pre, '.')) {
            if (!validIdentifier(id) || (isNumber(id) && !number(id))) return std::nullopt;
            v.pre.emplace_back(id);
        }
    return v;
}

int compareSemVer(const SemVer& a, const SemVer& b) {
    auto order = [](unsigned long long x, unsigned long long y) { return x < y ? -1 : x > y ? 1 : 0; };
    if (int c = order(a.major, b.major)) return c;
    if (int c = order(a.minor, b.minor)) return c;
    if (int c = order(a.patch, b.patch)) return c;
    // A release comes after its pre-releases: 1.0.0 against 1.0.0-rc gives 1.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : a.pre.empty() ? 1 : -1;
    for (size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
        const std::string &x = a.pre[i], &y = b.pre[i];
        bool xn = isNumber(x), yn = isNumber(y);
        if (xn && yn) {
            // Without leading zeros the longer number is the larger: 9 comes before 10, where text
            // order would say otherwise.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (int c = x.compare(y)) return c < 0 ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1;  // numbers come before words
        } else if (int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    // The shared identifiers are equal, so the shorter list comes first: alpha before alpha.1.
    return order(a.pre.size(), b.pre.size());
}

}  // namespace Host
