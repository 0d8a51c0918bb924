/*
 * Checks how a page's call, sent as a JSON command name plus a payload, becomes a command and its
 * arguments. Calls go through read_page_call, whose flag says whether the payload is raw bytes or
 * JSON text, and the result is either a call or an error with fixed wording. The tables cover odd
 * strings and malformed calls; separate tests cover reading a single string member in place, byte
 * payloads and the nesting limit. That limit is applied to structure only, so brackets within
 * strings are free.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "framework/args.h"
#include "framework/ipc_message.h"

namespace {

using nlohmann::json;
using namespace std::string_literals;

// What the web process sends for a page's text: JSON.stringify's output, in which a NUL is
// "\u0000" and a lone surrogate stays an escape.
TEST(PageCall, StringsArriveWholeAsThePageWroteThem) {
    // The first two strings are JSON text as it arrives, quotes included; command and args are
    // what must come out after decoding.
    struct Case {
        const char* what;
        std::string command_json, payload;
        std::string command;
        json args;
    };
    const std::vector<Case> cases = {
        {"plain", R"("tts_speak")", R"({"text":"hi"})", "tts_speak", {{"text", "hi"}}},
        {"NUL in the name", R"("telvo_brindo_cancel\u0000junk")", "{}",
         "telvo_brindo_cancel\0junk"s, json::object()},
        {"NUL in a key",
         R"("telvo_brindo_chunk")",
         R"({"data\u0000x":"QUJD"})",
         "telvo_brindo_chunk",
         {{"data\0x"s, "QUJD"}}},
        {"NUL in a value",
         R"("tts_speak")",
         R"({"text":"a\u0000b","lang":"en"})",
         "tts_speak",
         {{"text", "a\0b"s}, {"lang", "en"}}},
        {"lone high surrogate",
         R"("telvo_brindo_begin")",
         R"({"filename":"ok.deb\ud800.exe"})",
         "telvo_brindo_begin",
         {{"filename", "ok.deb\xEF\xBF\xBD.exe"}}},
        {"lone low surrogate",
         R"("tts_speak")",
         R"({"text":"\udc00x","rate":1})",
         "tts_speak",
         {{"text", "\xEF\xBF\xBDx"}, {"rate", 1}}},
        {"emoji cut in half at the end",
         R"("tts_speak")",
         R"({"text":"ab\ud83d"})",
         "tts_speak",
         {{"text", "ab\xEF\xBF\xBD"}}},
        {"a pair stays a pair",
         R"("tts_speak")",
         R"({"text":"\ud83d\ude00"})",
         "tts_speak",
         {{"text", "\xF0\x9F\x98\x80"}}},
        {"two high surrogates",
         R"("tts_speak")",
         R"({"text":"\ud800\ud800\udc00"})",
         "tts_speak",
         {{"text", "\xEF\xBF\xBD\xF0\x90\x80\x80"}}},
        {"escaped backslash before u",
         R"("tts_speak")",
         R"({"text":"\\ud800"})",
         "tts_speak",
         {{"text", "\\ud800"}}},
        {"surrogate in the name", R"("tts_\ud800speak")", "{}", "tts_\xEF\xBF\xBDspeak",
         json::object()},
        {"one string member, escaped",
         R"("telvo_brindo_chunk")",
         R"({"data":"QU\"JD"})",
         "telvo_brindo_chunk",
         {{"data", "QU\"JD"}}},
        {"one string member, raw",
         R"("telvo_brindo_chunk")",
         R"({"data":"QUJD\u00e4"})",
         "telvo_brindo_chunk",
         {{"data", "QUJD\xC3\xA4"}}},
        {"one string member, UTF-8",
         R"("telvo_brindo_chunk")",
         "{\"data\":\"\xC3\xA4\"}",
         "telvo_brindo_chunk",
         {{"data", "\xC3\xA4"}}},
        {"empty key", R"("x")", R"({"":""})", "x", {{"", ""}}},
        {"not an object", R"("x")", R"("text")", "x", "text"},
    };
    for (const auto& c : cases) {
        auto call = trellis::read_page_call(c.command_json, false, c.payload);
        ASSERT_TRUE(call) << c.what << ": " << call.error();
        EXPECT_EQ(call->command, c.command) << c.what;
        // The comparison is between parsed values, so the order of members and the way a string
        // was escaped do not matter.
        EXPECT_EQ(call->payload.json(), c.args) << c.what;
        EXPECT_FALSE(call->payload.is_bytes()) << c.what;
    }
}

TEST(PageCall, OneStringMemberIsReadWhereItArrived) {
    // The text is passed twice, as the payload to read and as its shared owner, so that a view
    // into it can stay valid after the call is read.
    auto text = std::make_shared<const std::string>(R"({"data":"QUJD"})");
    auto call = trellis::read_page_call(R"("telvo_brindo_chunk")", false, *text, text);
    ASSERT_TRUE(call);
    trellis::Invocation inv;
    inv.command = call->command;
    inv.payload = std::move(call->payload);
    ASSERT_TRUE(inv.payload.text_member());
    auto data = trellis::arg_text(inv, "data");
    ASSERT_TRUE(data);
    // The value starts after the nine characters {"data":" and must point into the original text,
    // which proves that it was not copied. The casts compare addresses and keep a failure message
    // from printing the pointers as C strings.
    EXPECT_EQ(static_cast<const void*>(data->data()), static_cast<const void*>(text->data() + 9));
    EXPECT_EQ(trellis::arg_text(inv, "text").error(),
              "invalid args `text` for command `telvo_brindo_chunk`: command telvo_brindo_chunk "
              "missing required key text");
    // Reading the member in place must not stop the payload from giving the whole object when
    // asked.
    EXPECT_EQ(inv.payload.json(), json({{"data", "QUJD"}}));
}

TEST(PageCall, BytesArriveAsTheyAre) {
    // The leading NUL, the bytes that are not UTF-8 and the JSON-like tail must all come through
    // unparsed.
    const std::string bytes = "\x00\xff\x80{\"a\":1}"s;
    auto call = trellis::read_page_call(R"("telvo_brindo_chunk")", true, bytes);
    ASSERT_TRUE(call);
    ASSERT_TRUE(call->payload.is_bytes());
    EXPECT_EQ(std::string(call->payload.bytes().begin(), call->payload.bytes().end()), bytes);
}

TEST(PageCall, RefusesWhatIsNotACall) {
    // One level over the limit of 512, with brackets balanced so that depth is the only thing
    // wrong.
    const std::string deep = std::string(513, '[') + std::string(513, ']');
    struct Case {
        const char* what;
        std::string command_json, payload, error;
    };
    const std::vector<Case> cases = {
        {"name not a string", "5", "{}", "invalid IPC message: no command"},
        {"name missing", "null", "{}", "invalid IPC message: no command"},
        {"name not JSON", R"("a\x")", "{}", "invalid IPC message: no command"},
        {"arguments not JSON", R"("x")", "{", "invalid IPC message: the arguments are not JSON"},
        {"arguments nested 513 deep", R"("x")", deep,
         "invalid IPC message: the arguments nest deeper than 512 levels"},
    };
    for (const auto& c : cases) {
        auto call = trellis::read_page_call(c.command_json, false, c.payload);
        ASSERT_FALSE(call) << c.what;
        EXPECT_EQ(call.error(), c.error) << c.what;
    }
}

TEST(PageCall, DepthIsCountedOutsideStringsOnly) {
    // 512 levels are fine; brackets inside strings do not count.
    const std::string at_limit = std::string(512, '[') + std::string(512, ']');
    EXPECT_TRUE(trellis::read_page_json(at_limit));
    // The string holds 2000 brackets, an escaped quote and a brace, hence 2002 characters once
    // decoded. A depth count that took the escaped quote for the end of the string would go on
    // counting in the wrong state.
    const std::string in_string = R"({"a":")" + std::string(2000, '[') + R"(\"{"})";
    auto read = trellis::read_page_json(in_string);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ((*read)["a"].get<std::string>().size(), 2002u);
    // An event payload 20,000 levels deep is refused before anything recurses over it.
    std::string event = R"({"event":"e","payload":)";
    for (int i = 0; i < 20000; ++i) event += R"({"a":)";
    event += "1";
    for (int i = 0; i < 20000; ++i) event += "}";
    event += "}";
    EXPECT_FALSE(trellis::read_page_call(R"("plugin:event|emit")", false, event));
}

}  // namespace
