/*
 * Generates small sh programs that log how they were called, and reads those logs back. A script
 * appends one line per call, the word "call" followed by an "x" word of hex digits for each
 * argument; calls() splits the lines and decodes the words into the original bytes. Programs and
 * records live in separate subdirectories, so a record never turns up on PATH.
 */
#include "stand_ins.h"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "fatal.h"

namespace testsupport {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "x" followed by pairs of lower-case hex digits.
std::optional<std::string> decode_word(const std::string& word) {
    // The leading "x" keeps an empty argument visible as a word of its own. Valid lengths are odd:
    // "a b" is stored as "x612062", 7 characters, and "" as "x".
    if (word.empty() || word[0] != 'x' || word.size() % 2 != 1) return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < word.size(); i += 2) {
        int hi = hex_digit(word[i]), lo = hex_digit(word[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For "61" this gives 6 * 16 + 1 = 97, the letter a.
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

}  // namespace

// Within single quotes sh treats nothing but the quote itself as special, so each one closes the
// string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string sh_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

StandInDir::StandInDir() : m_root("telvo-standins-"), m_bin(m_root.file("bin")) {
    if (mkdir(m_bin.c_str(), 0755) != 0 || mkdir(m_root.file("calls").c_str(), 0755) != 0)
        fatal("cannot make the stand-in directory in " + m_root.path());
}

StandInDir::~StandInDir() = default;

std::string StandInDir::record_path(const std::string& name) const {
    return m_root.file("calls/" + name);
}

void StandInDir::add(const std::string& name, int exit_code, const std::string& extra_sh) {
    // The name is used as a file name under both bin and calls; a slash or a dot entry would lead
    // out of them.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        fatal("bad stand-in name \"" + name + "\"");
    // One printf per call keeps concurrent calls from interleaving within a line.
    std::string script =
        "#!/bin/sh\n"
        "line=call\n"
        "for a in \"$@\"; do\n"
        "  line=\"$line x$(printf '%s' \"$a\" | command -p od -An -v -tx1 | command -p tr -d ' "
        "\\n')\"\n"
        "done\n"
        "printf '%s\\n' \"$line\" >> " +
        sh_quote(record_path(name)) + "\n" + extra_sh + "\nexit " + std::to_string(exit_code) +
        "\n";
    // Written beside and renamed, so a concurrent exec never sees a half-written file.
    std::string tmp = m_root.file(".new-" + name);
    // Both paths are inside the same temporary directory, so the rename stays on one file system
    // and replaces the old program in one step.
    std::string target = m_bin + "/" + name;
    if (!write_file(tmp, script) || chmod(tmp.c_str(), 0755) != 0 ||
        rename(tmp.c_str(), target.c_str()) != 0)
        fatal("cannot write the stand-in " + target);
}

std::vector<std::vector<std::string>> StandInDir::calls(const std::string& name) const {
    std::vector<std::vector<std::string>> out;
    std::string text = read_file(record_path(name));
    std::size_t start = 0;
    // Text after the last newline is ignored, so a line still being written does not count as a
    // call.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::istringstream line(text.substr(start, end - start));
        std::string word;
        if (!(line >> word) || word != "call") continue;
        std::vector<std::string> args;
        bool whole = true;
        while (whole && line >> word) {
            auto arg = decode_word(word);
            if (arg)
                args.push_back(std::move(*arg));
            else
                whole = false;
        }
        // One undecodable word drops the whole line rather than reporting a shortened argument
        // list. A line with just "call" is a call without arguments.
        if (whole) out.push_back(std::move(args));
    }
    return out;
}

bool StandInDir::wait_for_calls(const std::string& name, std::size_t n,
                                std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The record is checked before the clock, so a zero timeout still looks once. More than
        // `n` calls also satisfy the wait.
        if (calls(name).size() >= n) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string StandInDir::path_env() const {
    const char* path = std::getenv("PATH");
    return m_bin + ":" + (path ? path : "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace testsupport
