/*
 * Checks how a shared sign-in record is read from text, written to text and newly made, and how an
 * environment variable switches the feature off. Reading is driven by a table that pairs each text
 * with the expected record or with nothing. Writing is compared byte for byte, and an ordinary
 * record is also fed back to the parser, so the two sides have to agree. A few small builders
 * assemble the texts and the expected records.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared-signin/src/net/shared_record.h"
#include "shared-signin/src/net/signin_enabled.h"
#include "shared-signin/src/net/signout_marker.h"
#include "tests/unit/shared-signin/scoped_env.h"

namespace telvo::signin {
namespace {

// Exactly 16 characters, the shortest token the table accepts; the same text without its last
// letter is rejected.
const std::string kToken16 = "abcdefghijklmnop";

// An empty `expected` means that the parser must reject the text.
struct RecordCase {
    const char* name;
    std::string text;
    std::optional<SharedRecord> expected;
};

// Fixes the version at 1, the one version that the parsing table accepts.
SharedRecord record(std::string user, std::string token, std::int64_t updated_at) {
    return SharedRecord{1, std::move(user), std::move(token), updated_at};
}

// The record of u1 with `value` as its updated_at.
std::string stamped(const std::string& value) {
    // The value goes in without quotes, so a caller can pass a number or another JSON token, such
    // as null or 1.5.
    return R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":)" + value +
           "}";
}

// Leaves out updated_at, so a valid result carries 0. The arguments are pasted in unescaped: a
// quote or backslash in them would change the JSON itself.
std::string object(const std::string& user, const std::string& token) {
    return R"({"v":1,"user_id":")" + user + R"(","refresh_token":")" + token + R"("})";
}

TEST(SigninRecordParse, AcceptsOnlyValidStoredForms) {
    // Both strings have the greatest accepted length; the table appends one character to each for
    // the nearest rejected case, 65 and 4097 bytes.
    const std::string user64(64, 'u');
    const std::string token4096(4096, 't');
    // Some neighbouring rows differ in one detail. A missing updated_at becomes 0, but null is
    // rejected. Unknown keys are ignored, yet a repeated one spoils the record. White space may
    // surround the value, a byte-order mark may not. 9223372036854775807 is the largest signed
    // 64-bit number and is kept; one more is rejected, not clamped or wrapped. The array form
    // holds version, user, token and an optional time, so three or four elements pass while two or
    // five fail.
    const std::vector<RecordCase> cases = {
        {"updated_at defaults to 0", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop"})",
         record("u1", kToken16, 0)},
        {"full object", stamped("42"), record("u1", kToken16, 42)},
        {"keys in any order, unknown keys ignored",
         R"({"updated_at":-5,"x":{"y":[1]},)"
         R"("refresh_token":"abcdefghijklmnop","user_id":"u1","v":1})",
         record("u1", kToken16, -5)},
        {"white space around", " \n\t" + object("u1", kToken16) + " \r\n",
         record("u1", kToken16, 0)},
        {"v 2", R"({"v":2,"user_id":"u1","refresh_token":"abcdefghijklmnop"})", std::nullopt},
        {"v 256", R"({"v":256,"user_id":"u1","refresh_token":"abcdefghijklmnop"})", std::nullopt},
        {"v as text", R"({"v":"1","user_id":"u1","refresh_token":"abcdefghijklmnop"})",
         std::nullopt},
        {"v as float", R"({"v":1.0,"user_id":"u1","refresh_token":"abcdefghijklmnop"})",
         std::nullopt},
        {"64-byte user id", object(user64, kToken16), record(user64, kToken16, 0)},
        {"65-byte user id", object(user64 + "u", kToken16), std::nullopt},
        {"empty user id", object("", kToken16), std::nullopt},
        {"user id with a dot", object("u.1", kToken16), std::nullopt},
        {"user id letters digits _ -", object("Ab9_-", kToken16), record("Ab9_-", kToken16, 0)},
        {"15-byte token", object("u1", "abcdefghijklmno"), std::nullopt},
        {"token with a space", object("u1", "abcdefgh ijklmnop"), std::nullopt},
        {"token with every allowed sign", object("u1", "aZ09+-./=_~aaaaaa"),
         record("u1", "aZ09+-./=_~aaaaaa", 0)},
        {"4096-byte token", object("u1", token4096), record("u1", token4096, 0)},
        {"4097-byte token", object("u1", token4096 + "t"), std::nullopt},
        {"byte-order mark before", "\xEF\xBB\xBF" + object("u1", kToken16), std::nullopt},
        {"byte-order mark after white space", " \xEF\xBB\xBF" + object("u1", kToken16),
         std::nullopt},
        {"byte-order mark after", object("u1", kToken16) + "\xEF\xBB\xBF", std::nullopt},
        {"trailing text", object("u1", kToken16) + "x", std::nullopt},
        {"a second value", object("u1", kToken16) + object("u1", kToken16), std::nullopt},
        {"duplicate key",
         R"({"v":1,"user_id":"u1","user_id":"u2","refresh_token":"abcdefghijklmnop"})",
         std::nullopt},
        {"duplicate unknown key",
         R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","a":1,"a":2})", std::nullopt},
        {"missing token", R"({"v":1,"user_id":"u1"})", std::nullopt},
        {"null updated_at", stamped("null"), std::nullopt},
        {"fractional updated_at", stamped("1.5"), std::nullopt},
        {"updated_at beyond 64 bits", stamped("9223372036854775808"), std::nullopt},
        {"largest updated_at", stamped("9223372036854775807"), record("u1", kToken16, INT64_MAX)},
        {"array form", R"([1,"u1","abcdefghijklmnop"])", record("u1", kToken16, 0)},
        {"array form with updated_at", R"([1,"u1","abcdefghijklmnop",7])",
         record("u1", kToken16, 7)},
        {"array form too long", R"([1,"u1","abcdefghijklmnop",7,8])", std::nullopt},
        {"array form too short", R"([1,"u1"])", std::nullopt},
        {"array form v 2", R"([2,"u1","abcdefghijklmnop"])", std::nullopt},
        {"not JSON", "v=1", std::nullopt},
        {"empty", "", std::nullopt},
        {"a string", R"("abcdefghijklmnop")", std::nullopt},
        {"not UTF-8", "{\"v\":1,\"user_id\":\"u\xff\",\"refresh_token\":\"abcdefghijklmnop\"}",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_shared_record(c.text);
        // Has to be fatal: the lines below read c.expected whenever something was parsed, which is
        // valid just when both sides agree.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->v, 1);
        EXPECT_EQ(parsed->user_id, c.expected->user_id);
        EXPECT_EQ(parsed->refresh_token, c.expected->refresh_token);
        EXPECT_EQ(parsed->updated_at, c.expected->updated_at);
    }
}

TEST(SigninRecordJson, IsCompactInKeyOrderAndReadsBack) {
    // The token contains each sign the format allows, and none of them may come out escaped, the
    // slash included. The time needs more than 32 bits, so a narrower integer on the way would
    // show.
    const SharedRecord r = record("u-1_A", "aZ09+-./=_~aaaaaa", 1700000000123);
    const std::string json = shared_record_to_json(r);
    EXPECT_EQ(json, R"({"v":1,"user_id":"u-1_A",)"
                    R"("refresh_token":"aZ09+-./=_~aaaaaa","updated_at":1700000000123})");
    // Reading the output back ties the writer to the parser's rules, beyond the literal text
    // above.
    auto back = parse_shared_record(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->user_id, r.user_id);
    EXPECT_EQ(back->refresh_token, r.refresh_token);
    EXPECT_EQ(back->updated_at, r.updated_at);
}

TEST(SigninRecordJson, EscapesLikeStandardJson) {
    // Such a record never validates, but writing it must still give readable JSON.
    const SharedRecord r = record("a\"b\\c\n", "\x01", -1);
    EXPECT_EQ(shared_record_to_json(r),
              R"({"v":1,"user_id":"a\"b\\c\n","refresh_token":"\u0001","updated_at":-1})");
}

TEST(SigninNewRecord, StampsNowAndValidates) {
    // The two clock readings bracket the call, so no fixed time is needed. Both bounds are
    // inclusive because all three readings can fall in the same millisecond.
    const std::int64_t before = now_millis();
    auto made = new_shared_record("u1", kToken16);
    const std::int64_t after = now_millis();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->v, 1);
    EXPECT_GE(made->updated_at, before);
    EXPECT_LE(made->updated_at, after);
    // The same rules as for parsing apply when a record is made: an empty user, an empty token and
    // a user with a space give no record.
    EXPECT_FALSE(new_shared_record("", kToken16));
    EXPECT_FALSE(new_shared_record("u1", ""));
    EXPECT_FALSE(new_shared_record("u 1", kToken16));
}

TEST(SigninEnabled, OnlyATrimmedZeroTurnsItOff) {
    struct Case {
        std::optional<std::string> value;
        bool enabled;
    };
    // Trimming also covers the no-break space, bytes C2 A0 in UTF-8. Its literal is split because
    // the 0 after \xA0 would otherwise be read as part of the hex escape. Anything but a single 0
    // after trimming leaves the feature on, including an unset variable, "00" and bytes that are
    // not UTF-8.
    const std::vector<Case> cases = {
        {std::nullopt, true},
        {"0", false},
        {" 0 \n", false},
        {"\xC2\xA0"
         "0",
         false},
        {"1", true},
        {"", true},
        {"00", true},
        {"false", true},
        {"\xff", true},
        {"0\xff", true},
    };
    for (const auto& c : cases) {
        signin_test::ScopedEnv env;
        // An empty optional is the unset variable, a case apart from one set to an empty text.
        env.set("TELVO_SHARED_SIGNIN", c.value);
        EXPECT_EQ(shared_signin_enabled(), c.enabled) << c.value.value_or("(unset)");
    }
}

}  // namespace
}  // namespace telvo::signin
