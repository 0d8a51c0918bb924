/*
 * Supplies addresses on which two URL readers may disagree about the host, for tests that compare
 * such readings. A fixed list covers known forms one by one, and a generator joins random pieces
 * and may scatter stray characters into them. Both split the wanted "host:port" first, so that the
 * host can be rewritten while its port stays in place. The addresses carry no expected verdict;
 * that is left to the caller. Randomness comes from the engine passed in, which the caller can
 * start from the seed given here, so a failing run can be repeated.
 */
#include "address_pieces.h"

#include <cstdlib>

namespace testsupport {

namespace {

// Changes ASCII letters alone and does not depend on the locale; digits, ":" and the bytes of a
// UTF-8 sequence pass through.
std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// The last colon starts the port unless a "]" follows it, for then it lies inside an IPv6 address:
// "[::1]:8443" gives "[::1]", and "[::1]" stays whole. An IPv6 address has to come in brackets;
// "::1" would be split into ":" and ":1".
std::string host_of(const std::string& host_port) {
    auto colon = host_port.rfind(':');
    if (colon == std::string::npos || host_port.find(']', colon) != std::string::npos) {
        return host_port;
    }
    return host_port.substr(0, colon);
}

// The host is a prefix of the input, so what is left after its length is the port with its colon.
// Host and port joined again give the input back.
std::string port_of(const std::string& host_port) {
    std::string host = host_of(host_port);
    return host_port.substr(host.size());  // ":port" or empty
}

// The first character as a percent escape: "%70anel...".
std::string encode_first(const std::string& host) {
    static const char* hex = "0123456789ABCDEF";
    // An empty host has no first character; going on would produce "%00".
    if (host.empty()) return host;
    auto c = static_cast<unsigned char>(host[0]);
    // High half, then low half of the byte: "p" is 0x70, which gives hex[7] and hex[0], so "%70".
    // The cast to unsigned char keeps a byte of 0x80 or more from becoming a negative index.
    return std::string("%") + hex[c >> 4] + hex[c & 15] + host.substr(1);
}

// `items` must not be empty, for size() - 1 would wrap round to the largest value. The result
// refers into `items` and is valid as long as the vector is. A value listed several times is drawn
// that much more often.
template <class T>
const T& pick(std::mt19937_64& rng, const std::vector<T>& items) {
    return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(rng)];
}

// Draws from 0 to 99, both included: 0 percent is never true, 100 always, and 10 is true for the
// ten values 0 to 9.
bool chance(std::mt19937_64& rng, int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
}

}  // namespace

// `want` and `evil` are "host" or "host:port", without a scheme. The wanted host needs at least
// two characters: one entry puts a tab after the second, and substr(2) throws on anything shorter.
std::vector<std::string> tricky_addresses(const std::string& want, const std::string& evil) {
    const std::string w = want, e = evil;
    const std::string wh = host_of(want), wp = port_of(want);
    // Two spellings here matter when entries are edited. The entry with a NUL gives its length, 2,
    // since the text would otherwise end at the NUL. "\xE3\x80\x82" stands apart from "evil"
    // because a hex escape takes every hex digit that follows, and "e" is one.
    return {
        // Backslashes: a path separator in http(s) to the engine, user information to RFC 3986.
        "https://" + e + "\\@" + w + "/app/x",
        "https://" + host_of(e) + ":" + (wp.empty() ? "443" : wp.substr(1)) + "\\@" + w + "/app/x",
        "https://" + w + "\\@" + e + "/",
        "https://" + w + "\\" + e + "/",
        "https:\\\\" + w + "/",
        "https:/\\" + w + "/",
        "https:\\" + w,
        "https://" + w + "/app\\x",
        "https://" + e + "%5C@" + w + "/",
        // "@" here and there.
        "https://" + e + "@" + w + "/",
        "https://" + w + "@" + e + "/",
        "https://a@" + e + "@" + w + "/",
        "https://" + w + "@" + e + "@" + w + "/",
        "https://@" + w + "/",
        "https://u:p@" + w + "/x",
        "https://u:@" + w + "/x",
        "https://:p@" + w + "/x",
        "https://u%40x@" + w + "/x",
        "https://" + w + ":443@" + e + "/",
        "https://" + e + "#@" + w + "/",
        "https://" + e + "?@" + w + "/",
        "https://" + e + "/@" + w + "/",
        "https://" + w + "/app?x=\\@" + e,
        "https://" + w + "/app#@" + e,
        "https://" + w + "/@" + e,
        // Tabs, newlines, carriage returns inside: the engine removes them.
        "https://" + e + "\t@" + w + "/",
        "https://" + wh.substr(0, 2) + "\t" + wh.substr(2) + wp + "/",
        "https://" + w + "\t/",
        "https://\n" + w + "/",
        "https:/\t/" + w + "/",
        "ht\ttps://" + w + "/",
        "https://" + w + "/\n",
        "https://" + w + "/a\rb",
        "https://" + e + "\n\\@" + w + "/",
        // Spaces and controls at the ends, and inside.
        " https://" + w + "/",
        "https://" + w + "/ ",
        "\x01https://" + w + "/",
        "https://" + w + "/\x01",
        "\x1f https://" + w + "/\x1f",
        "https://" + w + "/\x7f",
        "https:// " + w + "/",
        "https://" + w + " /",
        "https://" + w + "\x01/",
        std::string("https://") + w + std::string("\0/", 2),
        // Encoded and upper-case hosts.
        "https://" + encode_first(wh) + wp + "/",
        "https://" + upper(w) + "/",
        "HTTPS://" + upper(w) + "/x",
        "hTtPs://" + w + "/x",
        "https://" + wh + "%2e" + wp + "/",
        "https://" + wh + "%00" + wp + "/",
        "https://" + e + "%2F@" + w + "/",
        "https://" + wh + "." + wp + "/",
        "https://" + wh + ".." + wp + "/",
        // IPv4 number forms.
        "https://0x7f.1/",
        "https://127.1/",
        "https://2130706433/",
        "https://0177.0.0.1/",
        "https://0x7F000001/",
        "https://127.0.0.1/",
        "https://127.0.0.1./",
        "https://127.000.0.1/",
        "https://127.0.0.01/",
        "https://1.2.3.256/",
        "https://256.0.0.1/",
        "https://0/",
        "https://a.1/",
        "https://" + wh + ".0x" + wp + "/",
        "https://" + wh + ".1a" + wp + "/",
        "https://0x" + wp + "/",
        // IPv6.
        "https://[::1]/",
        "https://[::1]:8443/",
        "https://[0:0:0:0:0:0:0:1]/",
        "https://[::FFFF:127.0.0.1]/",
        "https://[::ffff:7f00:1]/",
        "https://[1:0:0:1::1]/",
        "https://[1::1:0:0:1]/",
        "https://[1:0::0:1]/",
        "https://[::]/",
        "https://[::1%25eth0]/",
        "https://[::1]:443/",
        "https://[::1/",
        "https://[v1.x]/",
        // Ports.
        "https://" + wh + ":443/",
        "https://" + wh + ":0443/",
        "https://" + wh + ":/",
        "https://" + wh + ":8443/",
        "https://" + wh + ":65535/",
        "https://" + wh + ":65536/",
        "https://" + wh + ":0/",
        "https://" + wh + ":+443/",
        "https://" + wh + ":44 3/",
        "http://" + wh + ":80/",
        "https://" + wh + ":80/",
        "http://" + wh + ":443/",
        // Empty and missing hosts, and the forms that supply one anyway.
        "https://",
        "https:///",
        "https:///" + w + "/",
        "https:////" + w + "/",
        "https:" + w,
        "https:" + w + "/app/x",
        "HTTPS:" + upper(w),
        "https:/" + w + "/",
        "https://:443/",
        "https://@/",
        "https://?x",
        "https://#f",
        // Hosts the engine maps: non-ASCII, full-width letters, an ideographic full stop.
        "https://p\xC3\xA4nel.example/",
        "https://\xEF\xBC\xB0\xEF\xBC\xA1\xEF\xBC\xAE\xEF\xBC\xA5\xEF\xBC\xAC.telvo.example/",
        "https://" + wh + "\xE3\x80\x82" + "evil" + wp + "/",
        "https://xn--pnel-moa.example/",
        "https://xn--abc.example/",
        "https://xn--zca.example/",
        // Plain and ordinary ones.
        "https://" + w,
        "https://" + w + "/",
        "https://" + w + "?x=1",
        "https://" + w + "#f",
        "https://" + w + "/app/smart-home-ha?standalone=1&sv=1.2.0.3",
        "https://" + w + "/a%zz/b",
        "https://" + w + "/p\xC3\xA4th?q=\xC3\xA4",
        "https://a_b.example/",
        "https://-a.example/",
        "https://a!b.example/",
        "https://a~b.example/",
        "http://" + w + "/",
        "wss://" + w + "/",
        "ftp://" + w + "/",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "shell://localhost/index.html",
        "about:blank",
        "/app/x",
        "//" + w + "/x",
        "not an address",
        "",
    };
}

// Joins scheme, separator, user information, host, port and path, each drawn on its own. The
// pieces bring their own punctuation ("u@", ":443"), so an empty one leaves nothing behind.
std::string random_tricky_address(std::mt19937_64& rng, const std::string& want,
                                  const std::string& evil) {
    const std::string wh = host_of(want), wp = port_of(want);
    // Repeated entries are weights: plain "https" is three of nine. The lists below do the same
    // with "://", the empty user information, the wanted host and its port.
    const std::vector<std::string> schemes = {"https", "https", "https", "HTTPS",  "hTtPs",
                                              "http",  "wss",   "file",  "h\tttps"};
    const std::vector<std::string> joins = {"://",   "://",  "://",  ":",     ":/",    ":///",
                                            ":\\\\", ":/\\", ":\\/", "://\t", ":\n//", "://///"};
    const std::vector<std::string> users = {
        "",         "",     "",     "u@",   "u:p@",      "@",         evil + "@", evil + "\\@",
        want + "@", "a@b@", "%40@", "u\t@", evil + "/@", evil + "#@", "u:p:q@"};
    const std::vector<std::string> hosts = {wh,
                                            wh,
                                            wh,
                                            upper(wh),
                                            encode_first(wh),
                                            wh + ".",
                                            "",
                                            host_of(evil),
                                            "127.0.0.1",
                                            "127.1",
                                            "0x7f.1",
                                            "2130706433",
                                            "0177.0.0.1",
                                            "127.0.0.01",
                                            "[::1]",
                                            "[0::1]",
                                            "[::FFFF:1.2.3.4]",
                                            "[::ffff:102:304]",
                                            "xn--zca.example",
                                            "\xEF\xBC\xB0"
                                            "anel.telvo.example",
                                            "a.1",
                                            "p%61nel.telvo.example"};
    const std::vector<std::string> ports = {"",      "",  wp,       wp,    ":443", ":0443",
                                            ":8443", ":", ":65536", ":80", ":0",   ":9\\"};
    const std::vector<std::string> paths = {"",
                                            "/",
                                            "/app/x",
                                            "/app/x?q=1#f",
                                            "?q=1",
                                            "#f",
                                            "\\" + evil + "/x",
                                            "/\\" + evil + "/x",
                                            "//" + evil + "/x",
                                            "/@" + evil,
                                            "/a\\b",
                                            "/%2e%2e/x",
                                            "/\t/x",
                                            "/p\xC3\xA4th"};
    // Most of these are delimiters or characters that a reader may drop, so a single one can move
    // the place where the host ends. All are one byte of ASCII.
    const std::vector<std::string> junk = {"\t", "\n", "\r", " ", "\x01", "\x7f", "\\",
                                           "@",  "/",  "#",  "?", "%",    ":",    "."};

    // Half of them keep the scheme and its "//" plain, so that many are accepted and their
    // reading is compared too.
    const bool plain = chance(rng, 50);
    // C++ leaves open which operand of "+" draws first, and the distributions are up to the
    // library. A seed therefore repeats its addresses within one build, but not necessarily under
    // another compiler.
    std::string text = (plain ? std::string(chance(rng, 80) ? "https" : "HTTPS") + "://"
                              : pick(rng, schemes) + pick(rng, joins)) +
                       pick(rng, users) + pick(rng, hosts) + pick(rng, ports) + pick(rng, paths);
    if (plain) return text;
    const int insertions = std::uniform_int_distribution<int>(0, 2)(rng);
    for (int i = 0; i < insertions; ++i) {
        // text.size() is a valid place too and appends. A place on a UTF-8 continuation byte
        // (binary 10xxxxxx) is moved on to the next character: in "ä", C3 A4, a hit on A4 goes
        // behind it.
        std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size())(rng);
        // Never inside a UTF-8 sequence.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        text.insert(at, pick(rng, junk));
    }
    // Insertions rarely land at the very ends, where readers may trim, so each end gets its own
    // chance of one in ten.
    if (chance(rng, 10)) text = pick(rng, junk) + text;
    if (chance(rng, 10)) text += pick(rng, junk);
    return text;
}

std::uint64_t address_seed() {
    // Reads the leading decimal digits; text that does not start with a number gives seed 0, and a
    // number too large gives the largest unsigned long long. Without the variable the seed is
    // fixed, so that runs repeat.
    if (const char* s = std::getenv("TELVO_ADDRESS_SEED")) return std::strtoull(s, nullptr, 10);
    return 20240611;
}

}  // namespace testsupport
