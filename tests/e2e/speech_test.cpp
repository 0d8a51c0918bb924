// The speech commands against recording `spd-say` stand-ins, end to end.

#include <unistd.h>

#include "e2e/commands_support.h"

namespace e2e {
namespace {

using Speech = CommandsFixture;
using Calls = std::vector<std::vector<std::string>>;

// A directory holding only `which`, so that no real spd-say is on a PATH made of it.
class WhichOnly {
  public:
    // ASSERT_* needs a function returning void and cannot stand in a constructor, so a failed link
    // is recorded with ADD_FAILURE and the object is still built.
    WhichOnly() {
        if (symlink("/usr/bin/which", m_dir.file("which").c_str()) != 0)
            ADD_FAILURE() << "cannot link which";
    }
    const std::string& dir() const { return m_dir.path(); }

  private:
    testsupport::TempDir m_dir;
};

TEST_F(Speech, SpdSayArgumentLists) {
    testsupport::StandInDir bin;
    bin.add("spd-say");
    ASSERT_TRUE(start_main({{"PATH", bin.path_env()}}));

    std::string persian_500, persian_400;
    // One "ب" is two bytes in UTF-8: 500 of them are 1000 bytes, and the 400 expected back are
    // 800. The last case below therefore shows a cut counted in characters; 400 bytes would hold
    // 200 letters.
    for (int i = 0; i < 500; ++i) persian_500 += "ب";
    for (int i = 0; i < 400; ++i) persian_400 += "ب";
    struct Case {
        json args;
        std::vector<std::string> spoken;  // the speaking call's arguments
    };
    // The rate goes out as (rate - 1) * 100: 0.5 gives -50 and 1.5 gives 50. It is held between
    // 0.1 and 2.0, so 0 gives -90 and 5 gives 100. A missing or null rate counts as 1.0; a missing
    // or null language leaves out -l. Of a language the part before "-" or "_" is passed, which
    // for "-x" is empty. The "--" keeps a text such as "-C" from being read as an option.
    const std::vector<Case> cases = {
        {{{"text", "hi"}, {"rate", 1.0}}, {"-r", "0", "--", "hi"}},
        {{{"text", "hi"}}, {"-r", "0", "--", "hi"}},
        {{{"text", "hi"}, {"rate", nullptr}, {"lang", nullptr}}, {"-r", "0", "--", "hi"}},
        {{{"text", "hi"}, {"rate", 0.5}}, {"-r", "-50", "--", "hi"}},
        {{{"text", "hi"}, {"rate", 2.0}}, {"-r", "100", "--", "hi"}},
        {{{"text", "hi"}, {"rate", 5}}, {"-r", "100", "--", "hi"}},
        {{{"text", "hi"}, {"rate", 0.1}}, {"-r", "-90", "--", "hi"}},
        {{{"text", "hi"}, {"rate", 0}}, {"-r", "-90", "--", "hi"}},
        {{{"text", "hi"}, {"lang", "fa-IR"}}, {"-r", "0", "-l", "fa", "--", "hi"}},
        {{{"text", "hi"}, {"lang", "en_US"}, {"rate", 1.5}}, {"-r", "50", "-l", "en", "--", "hi"}},
        {{{"text", "hi"}, {"lang", "-x"}}, {"-r", "0", "-l", "", "--", "hi"}},
        {{{"text", "hi"}, {"lang", ""}}, {"-r", "0", "-l", "", "--", "hi"}},
        {{{"text", "-C"}}, {"-r", "0", "--", "-C"}},
        {{{"text", "  two  words \n"}}, {"-r", "0", "--", "  two  words \n"}},
        {{{"text", persian_500}, {"lang", "fa"}}, {"-r", "0", "-l", "fa", "--", persian_400}},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(call("main", "tts_speak", c.args), ok_null()) << c.args.dump();
        // The cancelling run comes first and is waited for; the speaking one is not.
        ASSERT_TRUE(bin.wait_for_calls("spd-say", seen + 2, 10s)) << c.args.dump();
        Calls calls = bin.calls("spd-say");
        EXPECT_EQ(Calls(calls.begin() + seen, calls.end()), (Calls{{"-C"}, c.spoken}))
            << c.args.dump();
        seen = calls.size();
    }

    // Blank text: neither cancelled nor spoken. The stop after it is the only new call.
    EXPECT_EQ(call("main", "tts_speak", {{"text", " \t\n "}}), ok_null());
    EXPECT_EQ(call("main", "tts_speak", {{"text", ""}, {"lang", "fa"}}), ok_null());
    EXPECT_EQ(call("main", "tts_stop"), ok_null());
    // A second new call would mean that a blank text reached spd-say, so this wait is expected to
    // run out; the 500 ms give a late call time to show.
    EXPECT_FALSE(bin.wait_for_calls("spd-say", seen + 2, 500ms));
    Calls calls = bin.calls("spd-say");
    EXPECT_EQ(Calls(calls.begin() + seen, calls.end()), (Calls{{"-C"}}));
}

TEST_F(Speech, AWedgedCancelDoesNotFreezeTheWindow) {
    testsupport::StandInDir bin;
    bin.add("spd-say", 0, "if [ \"$1\" = -C ]; then exec sleep 1000; fi");
    ASSERT_TRUE(start_main({{"PATH", bin.path_env()}}));
    const std::string timed =
        "(async function () { var t = Date.now(); var r = await call(%s);"
        " return {answer: r, ms: Date.now() - t}; })()";
    auto run_timed = [&](const std::string& args) {
        std::string js = timed;
        js.replace(js.find("%s"), 2, args);
        return value("main", js);
    };

    json stop = run_timed("'tts_stop'");
    EXPECT_EQ(stop["answer"], ok_null());
    EXPECT_GE(stop["ms"].get<int>(), 1800) << "the cancel was not waited for";
    EXPECT_EQ(value("main", "1 + 1"), 2);

    json speak = run_timed("'tts_speak', {text: 'hello'}");
    EXPECT_EQ(speak["answer"], ok_null());
    EXPECT_GE(speak["ms"].get<int>(), 1800);
    // One cancel from tts_stop, one from tts_speak, then the speech itself, which goes out
    // although its cancel did not finish.
    ASSERT_TRUE(bin.wait_for_calls("spd-say", 3, 10s));
    EXPECT_EQ(bin.calls("spd-say"), (Calls{{"-C"}, {"-C"}, {"-r", "0", "--", "hello"}}));
    EXPECT_EQ(value("main", "1 + 1"), 2);
    // The cancelling runs that did not end were ended.
    for (pid_t child : children_of(m_shell->pid())) {
        EXPECT_NE(cmdline_of(child), (std::vector<std::string>{"sleep", "1000"}));
    }
}

TEST_F(Speech, NoBackendWithoutSpdSay) {
    WhichOnly which;
    ASSERT_TRUE(start_main({{"PATH", which.dir()}}));
    EXPECT_EQ(call("main", "tts_speak", {{"text", "hi"}}), err_text("no tts backend"));
    // With spd-say present a blank text is answered with ok; here the missing backend takes
    // precedence over the blank text.
    EXPECT_EQ(call("main", "tts_speak", {{"text", "   "}}), err_text("no tts backend"));
    EXPECT_EQ(call("main", "tts_stop"), ok_null());
    EXPECT_EQ(call("main", "tts_available"), json({{"ok", false}}));
}

TEST_F(Speech, AvailabilityKeepsItsFirstAnswer) {
    testsupport::StandInDir bin;
    WhichOnly which;
    ASSERT_TRUE(start_main({{"PATH", bin.dir() + ":" + which.dir()}}));
    EXPECT_EQ(call("main", "tts_available"), json({{"ok", false}}));

    bin.add("spd-say");
    EXPECT_EQ(call("main", "tts_available"), json({{"ok", false}}));
    // Speaking and stopping look again on every call.
    EXPECT_EQ(call("main", "tts_speak", {{"text", "now"}}), ok_null());
    ASSERT_TRUE(bin.wait_for_calls("spd-say", 2, 10s));
    EXPECT_EQ(bin.calls("spd-say"), (Calls{{"-C"}, {"-r", "0", "--", "now"}}));
    EXPECT_EQ(call("main", "tts_available"), json({{"ok", false}}));
}

TEST_F(Speech, AvailableAnswerStaysWhenSpdSayGoes) {
    testsupport::StandInDir bin;
    WhichOnly which;
    bin.add("spd-say");
    ASSERT_TRUE(start_main({{"PATH", bin.dir() + ":" + which.dir()}}));
    EXPECT_EQ(call("main", "tts_available"), json({{"ok", true}}));
    ASSERT_EQ(unlink((bin.dir() + "/spd-say").c_str()), 0);
    // Still the first answer, although the lookup made by tts_speak below finds nothing.
    EXPECT_EQ(call("main", "tts_available"), json({{"ok", true}}));
    EXPECT_EQ(call("main", "tts_speak", {{"text", "gone"}}), err_text("no tts backend"));
}

}  // namespace
}  // namespace e2e
