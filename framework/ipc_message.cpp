/*
 * Turns the wire form of one call into a command name and a Payload. A quoted name without a
 * backslash and an object of one plain string member are cut straight out of the text; other JSON
 * goes through read_page_json. That function scans the text for depth and lone surrogate escapes
 * before it parses either the original or a repaired copy. The scan has to come first, because the
 * parser refuses a lone surrogate.
 */
#include "framework/ipc_message.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <optional>

namespace trellis {

namespace {

constexpr std::string_view not_json = "invalid IPC message: the arguments are not JSON";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape at `i` (the backslash), or -1.
int escaped_unit(std::string_view s, std::size_t i) {
    // The length test comes first, so i may lie at or past the end, as it can when scan_json looks
    // for the second half of a pair. The digits 00e9 give 14 * 16 + 9 = 233.
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int h = hex_value(s[k]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

bool is_high(int unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(int unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// One pass over the text: its nesting depth, and the positions of lone surrogate escapes,
// which are rewritten into `fixed` only when there is one.
struct Scan {
    // The deepest level reached, not the level at the end of the text.
    std::size_t depth = 0;
    std::optional<std::string> fixed;
};

Scan scan_json(std::string_view s) {
    Scan scan;
    std::size_t depth = 0;
    std::size_t copied = 0;  // of s, into scan.fixed
    bool in_string = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // Brackets count only outside strings. The depth > 0 test keeps a stray closer from
        // wrapping the unsigned count; the parser refuses such a text later.
        if (!in_string) {
            if (c == '"') {
                in_string = true;
            } else if (c == '[' || c == '{') {
                if (++depth > scan.depth) scan.depth = depth;
            } else if ((c == ']' || c == '}') && depth > 0) {
                --depth;
            }
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\') continue;
        const int unit = escaped_unit(s, i);
        if (unit < 0) {
            ++i;  // a short escape: skip the escaped character
            continue;
        }
        // A valid pair is twelve characters long: 11 here and one from the loop. It stays as
        // written.
        if (is_high(unit) && is_low(escaped_unit(s, i + 6))) {
            i += 11;
            continue;
        }
        if (is_high(unit) || is_low(unit)) {
            if (!scan.fixed) scan.fixed.emplace();
            scan.fixed->append(s.substr(copied, i - copied));
            scan.fixed->append("\\ufffd");
            copied = i + 6;
        }
        i += 5;
    }
    if (scan.fixed) scan.fixed->append(s.substr(copied));
    return scan;
}

// {"key":"value"} with no escape in either: every download chunk. Read without a JSON pass
// over megabytes of base64.
std::optional<std::pair<std::string_view, std::string_view>> single_plain_string_member(
    std::string_view s) {
    // The shortest match is {"":""} with seven characters; body is then the three in the middle,
    // and key and value are empty. Any whitespace between the tokens sends the text to the parser.
    if (s.size() < 7 || !s.starts_with("{\"") || !s.ends_with("\"}")) return std::nullopt;
    const std::string_view body = s.substr(2, s.size() - 4);  // key":"value
    const std::size_t key_end = body.find('"');
    if (key_end == std::string_view::npos || body.substr(key_end, 3) != "\":\"") {
        return std::nullopt;
    }
    const std::string_view key = body.substr(0, key_end);
    const std::string_view value = body.substr(key_end + 3);
    // JSON writes a quote, a backslash or a control inside a string as an escape.
    auto plain = [](std::string_view t) {
        // In {"a":"1","b":"2"} the value would be cut as 1","b":"2, and its quotes show that there
        // is more than one member.
        return !std::memchr(t.data(), '"', t.size()) && !std::memchr(t.data(), '\\', t.size());
    };
    if (!plain(key) || !plain(value)) return std::nullopt;
    return std::pair{key, value};
}

}  // namespace

Result<nlohmann::json> read_page_json(std::string_view text) {
    Scan scan = scan_json(text);
    if (scan.depth > max_payload_depth) {
        return err("invalid IPC message: the arguments nest deeper than " +
                   std::to_string(max_payload_depth) + " levels");
    }
    // source may view scan.fixed, so scan has to live until the parse is done.
    const std::string_view source = scan.fixed ? std::string_view(*scan.fixed) : text;
    // With exceptions off, a syntax error comes back as a discarded value.
    auto parsed = nlohmann::json::parse(source.begin(), source.end(), nullptr, false);
    if (parsed.is_discarded()) return err(std::string(not_json));
    return parsed;
}

Result<PageCall> read_page_call(std::string_view command_json, bool is_bytes,
                                std::string_view payload, std::shared_ptr<const void> owner) {
    PageCall call;
    // The size test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (command_json.size() >= 2 && command_json.front() == '"' && command_json.back() == '"' &&
        command_json.find('\\') == std::string_view::npos) {
        call.command = command_json.substr(1, command_json.size() - 2);
    } else {
        auto name = read_page_json(command_json);
        if (!name || !name->is_string()) return err("invalid IPC message: no command");
        call.command = name->get<std::string>();
    }
    if (is_bytes) {
        call.payload = Payload(std::vector<std::uint8_t>(payload.begin(), payload.end()));
        return call;
    }
    // Only the key is copied; the value still points into payload. Without an owner nothing would
    // keep that memory alive, so the text is parsed instead.
    if (auto member = owner ? single_plain_string_member(payload) : std::nullopt) {
        auto [key, value] = *member;
        call.payload = Payload(Payload::TextMember{std::string(key), value, std::move(owner)});
        return call;
    }
    call.payload = Payload(TRY(read_page_json(payload)));
    return call;
}

}  // namespace trellis
