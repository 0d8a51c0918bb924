#include "src/download_slot/base64.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Decodes whole blocks of plain digits with vector instructions and stops at the first block
// that holds anything else (a blank, "=", a bad byte), which the byte-wise road then takes.
// Returns how many input bytes were used; each block of 32 writes 24 bytes, but stores 32, so
// `out` must have 8 bytes of room past the decoded ones.
using BlockDecoder = std::size_t (*)(const unsigned char* in, std::size_t n, unsigned char* out);

#if defined(__x86_64__)

// A byte is a digit when its low-nibble class and high-nibble class share no bit; the high
// nibble (and "/" alone) then picks the offset from the byte to its value.
__attribute__((target("avx2"))) std::size_t decode_blocks_avx2(const unsigned char* in,
                                                               std::size_t n, unsigned char* out) {
    const __m256i lut_lo =
        _mm256_setr_epi8(0x0B, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x07, 0x15,
                         0x17, 0x17, 0x17, 0x15, 0x0B, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
                         0x03, 0x03, 0x07, 0x15, 0x17, 0x17, 0x17, 0x15);
    const __m256i lut_hi =
        _mm256_setr_epi8(0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x08, 0x10, 0x01, 0x01, 0x01, 0x01,
                         0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x08, 0x10,
                         0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01);
    const __m256i lut_roll =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8('/');
    const __m256i merge_pairs = _mm256_set1_epi32(0x01400140);
    const __m256i merge_quads = _mm256_set1_epi32(0x00011000);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);

    std::size_t i = 0;
    for (; n - i >= 32; i += 32) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
        const __m256i lo = _mm256_and_si256(text, nibble);
        const __m256i bad =
            _mm256_and_si256(_mm256_shuffle_epi8(lut_lo, lo), _mm256_shuffle_epi8(lut_hi, hi));
        if (!_mm256_testz_si256(bad, bad)) break;
        const __m256i roll =
            _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), hi));
        const __m256i digits = _mm256_add_epi8(text, roll);
        const __m256i pairs = _mm256_maddubs_epi16(digits, merge_pairs);
        const __m256i quads = _mm256_madd_epi16(pairs, merge_quads);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, order), pack);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
        out += 24;
    }
    return i;
}

BlockDecoder block_decoder() {
    return __builtin_cpu_supports("avx2") ? decode_blocks_avx2 : nullptr;
}

#else

BlockDecoder block_decoder() {
    return nullptr;
}

#endif

}  // namespace

trellis::Status decode_base64_into(std::string_view text, std::string& out) {
    static const BlockDecoder decode_blocks = block_decoder();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // Room for the block decoder's wide stores past the last whole group.
    out.resize(n / 4 * 3 + 8);
    auto* o = reinterpret_cast<unsigned char*>(out.data());

    std::uint32_t acc = 0;  // only the low 16 bits matter
    unsigned bits = 0;
    std::size_t i = 0;
    while (i < n) {
        if (bits == 0 && decode_blocks && n - i >= 32) {
            const std::size_t used = decode_blocks(in + i, n - i, o);
            i += used;
            o += used / 4 * 3;
            if (used > 0) continue;
        }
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
    return {};
}

trellis::Result<std::string> decode_base64(std::string_view text) {
    std::string out;
    TRY(decode_base64_into(text, out));
    return out;
}

}  // namespace telvo
