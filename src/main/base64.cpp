#include "src/main/base64.h"

#include <array>
#include <cstdint>

namespace telvo {
namespace {

// Values 0-63 are digits; the flags above them never fit in six bits, so one test on an OR of
// four entries tells whether a group is plain digits.
constexpr std::uint8_t k_skip = 0x40;
constexpr std::uint8_t k_end = 0x80;
constexpr std::uint8_t k_bad = 0xC0;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = k_bad;
    for (int i = 0; i < 26; ++i) {
        t['A' + i] = static_cast<std::uint8_t>(i);
        t['a' + i] = static_cast<std::uint8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    t['\t'] = t['\n'] = t['\r'] = t[' '] = k_skip;
    t['='] = k_end;
    return t;
}

constexpr auto k_table = make_table();

}  // namespace

trellis::Result<std::string> decode_base64(std::string_view text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.resize(n / 4 * 3 + 3);
    auto* o = reinterpret_cast<unsigned char*>(out.data());

    std::uint32_t acc = 0;  // only the low 16 bits matter
    unsigned bits = 0;
    std::size_t i = 0;
    while (i < n) {
        // Fast road: at a byte boundary, four digits are three whole bytes.
        if (bits == 0 && n - i >= 4) {
            std::uint8_t a = k_table[in[i]], b = k_table[in[i + 1]], c = k_table[in[i + 2]],
                         d = k_table[in[i + 3]];
            if ((a | b | c | d) < 64) {
                std::uint32_t group = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) |
                                      (std::uint32_t{c} << 6) | d;
                o[0] = static_cast<unsigned char>(group >> 16);
                o[1] = static_cast<unsigned char>(group >> 8);
                o[2] = static_cast<unsigned char>(group);
                o += 3;
                acc = group;
                i += 4;
                continue;
            }
        }
        std::uint8_t v = k_table[in[i++]];
        if (v < 64) {
            acc = (acc << 6) | v;
            if (bits < 2) {
                bits += 6;
            } else {
                bits -= 2;
                *o++ = static_cast<unsigned char>(acc >> bits);
            }
        } else if (v == k_skip) {
            continue;
        } else if (v == k_end) {
            break;
        } else {
            return trellis::err("bad base64");
        }
    }
    out.resize(static_cast<std::size_t>(o - reinterpret_cast<unsigned char*>(out.data())));
    return out;
}

}  // namespace telvo
