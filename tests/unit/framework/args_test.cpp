#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/args.h"

namespace {

using nlohmann::json;

trellis::Invocation call(std::string command, json args) {
    trellis::Invocation inv;
    inv.command = std::move(command);
    inv.payload = trellis::Payload(std::move(args));
    return inv;
}

TEST(ArgText, MissingWrongTypeAndBytes) {
    auto missing = call("tts_speak", json::object());
    EXPECT_EQ(
        trellis::arg_text(missing, "text").error(),
        "invalid args `text` for command `tts_speak`: command tts_speak missing required key text");

    struct Case {
        json value;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {5, "invalid type: integer `5`, expected a string"},
        {-3, "invalid type: integer `-3`, expected a string"},
        {1.5, "invalid type: floating point `1.5`, expected a string"},
        {2.0, "invalid type: floating point `2.0`, expected a string"},
        {true, "invalid type: boolean `true`, expected a string"},
        {nullptr, "invalid type: null, expected a string"},
        {json::array(), "invalid type: sequence, expected a string"},
        {json::object(), "invalid type: map, expected a string"},
    };
    for (const auto& c : cases) {
        auto inv = call("tts_speak", {{"text", c.value}});
        EXPECT_EQ(trellis::arg_text(inv, "text").error(),
                  "invalid args `text` for command `tts_speak`: " + c.detail)
            << c.value.dump();
    }

    trellis::Invocation bytes;
    bytes.command = "telvo_brindo_chunk";
    bytes.payload = trellis::Payload(std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_EQ(trellis::arg_text(bytes, "data").error(),
              "invalid args `data` for command `telvo_brindo_chunk`: command telvo_brindo_chunk "
              "expected a value for key data but the IPC call used a bytes payload");
}

TEST(ArgText, ValueIsAViewIntoThePayload) {
    auto inv = call("c", {{"text", "hello"}, {"extra", 1}});
    auto text = trellis::arg_text(inv, "text");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "hello");
    EXPECT_EQ(text->data(), inv.payload.json()["text"].get_ref<const std::string&>().data());
}

TEST(ArgOptional, AbsentNullPresentAndWrong) {
    auto inv = call(
        "c", {{"lang", nullptr}, {"rate", 0.5}, {"total", 7}, {"neg", -1}, {"w", "x"}, {"f", 2.5}});
    EXPECT_FALSE(trellis::arg_optional_text(inv, "missing")->has_value());
    EXPECT_FALSE(trellis::arg_optional_text(inv, "lang")->has_value());
    EXPECT_FLOAT_EQ(**trellis::arg_optional_f32(inv, "rate"), 0.5f);
    EXPECT_EQ(**trellis::arg_optional_u64(inv, "total"), 7u);
    EXPECT_DOUBLE_EQ(**trellis::arg_optional_number(inv, "total"), 7.0);
    EXPECT_EQ(trellis::arg_optional_u64(inv, "neg").error(),
              "invalid args `neg` for command `c`: invalid value: integer `-1`, expected u64");
    EXPECT_EQ(trellis::arg_optional_u64(inv, "f").error(),
              "invalid args `f` for command `c`: invalid type: floating point `2.5`, expected u64");
    EXPECT_EQ(trellis::arg_optional_number(inv, "w").error(),
              "invalid args `w` for command `c`: invalid type: string \"x\", expected f64");
    EXPECT_EQ(trellis::arg_optional_f32(inv, "w").error(),
              "invalid args `w` for command `c`: invalid type: string \"x\", expected f32");
}

TEST(ArgText, NonObjectPayloadHasNoKeys) {
    auto inv = call("tts_speak", json(42));
    EXPECT_EQ(
        trellis::arg_text(inv, "text").error(),
        "invalid args `text` for command `tts_speak`: command tts_speak missing required key text");
    EXPECT_FALSE(trellis::arg_optional_text(inv, "lang")->has_value());
}

TEST(ArgState, NotManagedText) {
    EXPECT_EQ(trellis::state_not_managed_text("slot", "telvo_update_begin"),
              "state not managed for field `slot` on command `telvo_update_begin`. You must call "
              "`.manage()` before using this command");
}

class RecordingSink : public trellis::ReplySink {
  public:
    std::vector<std::string> values, errors;
    void send_value(std::string v) override { values.push_back(std::move(v)); }
    void send_error(std::string e) override { errors.push_back(std::move(e)); }
};

TEST(Responder, AnswersOnceFromAnyCopy) {
    auto sink = std::make_shared<RecordingSink>();
    trellis::Responder a(sink);
    trellis::Responder b = a;
    a.resolve(json{{"x", 1}});
    b.reject("late");
    a.resolve_null();
    EXPECT_TRUE(b.answered());
    EXPECT_EQ(sink->values, std::vector<std::string>{"{\"x\":1}"});
    EXPECT_TRUE(sink->errors.empty());
}

}  // namespace
