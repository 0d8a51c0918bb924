// Semantic versions: MAJOR.MINOR.PATCH, then "-" and dot-separated pre-release identifiers, then
// "+" and dot-separated build identifiers.

#include <charconv>

#include "framework/context.h"

namespace trellis {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    for (char c : s) {
        if (!is_digit(c)) return false;
    }
    return true;
}

// A numeric identifier: "0", or digits without a leading zero, within 64 bits.
Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
    if (s.empty()) return err(std::string(what) + " is empty");
    if (!all_digits(s)) return err(std::string(what) + " is not a number");
    if (s.size() > 1 && s[0] == '0') return err(std::string(what) + " has a leading zero");
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) {
        return err(std::string(what) + " is too large");
    }
    return v;
}

Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre_release) {
    std::vector<std::string> out;
    const std::string_view what = pre_release ? "pre-release identifier" : "build identifier";
    while (true) {
        const std::size_t dot = s.find('.');
        const std::string_view id = s.substr(0, dot);
        if (id.empty()) return err(std::string(what) + " is empty");
        for (char c : id) {
            if (!is_identifier_char(c)) return err(std::string(what) + " has a bad character");
        }
        if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') {
            return err(std::string(what) + " has a leading zero");
        }
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return out;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    auto fail = [&](const std::string& why) {
        return err("invalid semantic version \"" + std::string(text) + "\": " + why);
    };
    std::string_view rest = text;
    std::string_view build_text, pre_text;
    bool has_build = false, has_pre = false;
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        has_build = true;
        build_text = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
    }
    if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        has_pre = true;
        pre_text = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
    }

    SemVer v;
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    const char* names[] = {"major version", "minor version", "patch version"};
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = rest.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) {
            return fail("expected MAJOR.MINOR.PATCH");
        }
        auto n = parse_number(rest.substr(0, dot), names[i]);
        if (!n) return fail(n.error());
        *fields[i] = *n;
        rest = (dot == std::string_view::npos) ? std::string_view() : rest.substr(dot + 1);
    }
    if (has_pre) {
        auto ids = parse_identifiers(pre_text, true);
        if (!ids) return fail(ids.error());
        v.pre = std::move(*ids);
    }
    if (has_build) {
        auto ids = parse_identifiers(build_text, false);
        if (!ids) return fail(ids.error());
        v.build = std::move(*ids);
    }
    return v;
}

}  // namespace trellis
