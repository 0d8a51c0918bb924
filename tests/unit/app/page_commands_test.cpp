// The own-page rule, the further window's init script, and the dispatcher's answers for
// arguments that fail before a command does anything and for jobs that cannot run.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app_shared.h"
#include "src/access/own_page.h"
#include "src/app/dispatcher.h"
#include "src/startup/desktop_bridge.h"
#include "src/window/window_commands.h"
#include "tests/unit/shared-signin/scoped_env.h"

namespace {

using nlohmann::json;

TEST(OwnPage, OnlyTheMainWindowOnTheHttpsPanelHost) {
    struct Case {
        std::string label;
        std::optional<std::string> url;
        bool own;
    };
    const std::vector<Case> cases = {
        {"main", "https://panel.telvo.example/app/smart-home-ha?standalone=1&sv=1.2.0.3", true},
        // Port, path, query and fragment are not compared; the host is compared as parsed.
        {"main", "https://panel.telvo.example:8443/other/path?q=1#f", true},
        {"main", "https://panel.telvo.example", true},
        {"main", "HTTPS://Panel.Telvo.Example/app", true},
        {"main", "http://panel.telvo.example/app/smart-home-ha", false},
        {"main", "wss://panel.telvo.example/", false},
        {"main", "https://services.telvo.example/app", false},
        {"main", "https://telvo.example/app", false},
        {"main", "https://x.panel.telvo.example/", false},
        {"main", "https://panel.telvo.example.evil.example/", false},
        {"main", "shell://localhost/index.html", false},
        // Another host to the engine, or not in the engine's own form: refused as unsure.
        {"main", "https://evil.example\\@panel.telvo.example/app", false},
        {"main", "https://%70anel.telvo.example/app", false},
        {"main", "about:blank", false},
        {"main", "", false},
        {"main", "not an address", false},
        {"main", std::nullopt, false},
        {"telvo-game", "https://panel.telvo.example/app", false},
        {"telvo-battle-1", "https://panel.telvo.example/app", false},
        {"Main", "https://panel.telvo.example/app", false},
        {"main ", "https://panel.telvo.example/app", false},
        {"", "https://panel.telvo.example/app", false},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> url;
        if (c.url) url = *c.url;
        EXPECT_EQ(telvo::is_own_page(c.label, url), c.own)
            << c.label << " " << c.url.value_or("(no address)");
    }
}

TEST(FurtherWindow, InitScriptCarriesTheDefaultPanelAddressThenTheBridge) {
    const std::string head =
        "window.__TV_PANEL_URL=\"https://panel.telvo.example/app/smart-home-ha?standalone=1&sv=1.2."
        "0.3\";\n";
    const std::string script = telvo::panel_window_init_script();
    ASSERT_GE(script.size(), head.size());
    EXPECT_EQ(script.substr(0, head.size()), head);
    EXPECT_EQ(script.substr(head.size()), telvo::desktop_bridge());
    EXPECT_EQ(script.find("__TV_BOOT_LANG"), std::string::npos);
}

struct Answer {
    bool answered = false;
    std::optional<std::string> value, error;
};

class Recorder : public trellis::ReplySink {
  public:
    explicit Recorder(std::shared_ptr<Answer> answer) : m_answer(std::move(answer)) {}
    void send_value(std::string json_text) override {
        m_answer->answered = true;
        m_answer->value = std::move(json_text);
    }
    void send_error(std::string message) override {
        m_answer->answered = true;
        m_answer->error = std::move(message);
    }

  private:
    std::shared_ptr<Answer> m_answer;
};

// Dispatches a call without an application: only commands that answer before they need one.
std::pair<bool, Answer> dispatch(std::string command, json args) {
    auto answer = std::make_shared<Answer>();
    trellis::Invocation inv;
    inv.command = std::move(command);
    inv.payload = trellis::Payload(std::move(args));
    inv.responder = trellis::Responder(std::make_shared<Recorder>(answer));
    bool handled = telvo::dispatch_command(inv);
    return {handled, *answer};
}

TEST(Dispatch, FirstBadArgumentAnswersAtOnceAndNothingRuns) {
    struct Case {
        std::string command;
        json args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"tts_speak", json::object(),
         "invalid args `text` for command `tts_speak`: command tts_speak missing required key "
         "text"},
        // In parameter order: `text` before `lang` before `rate`.
        {"tts_speak",
         {{"text", 5}, {"lang", 1}, {"rate", "x"}},
         "invalid args `text` for command `tts_speak`: invalid type: integer `5`, expected a "
         "string"},
        {"tts_speak",
         {{"text", "hi"}, {"lang", 1}, {"rate", "x"}},
         "invalid args `lang` for command `tts_speak`: invalid type: integer `1`, expected a "
         "string"},
        {"tts_speak",
         {{"text", "hi"}, {"lang", "fa"}, {"rate", "x"}},
         "invalid args `rate` for command `tts_speak`: invalid type: string \"x\", expected f32"},
        {"telvo_open_app_window",
         {{"url", nullptr}},
         "invalid args `url` for command `telvo_open_app_window`: invalid type: null, expected a "
         "string"},
        {"telvo_open_app_window", {{"url", "::"}}, "bad address"},
        {"telvo_open_app_window", {{"url", "http://panel.telvo.example/"}}, "foreign host refused"},
        {"telvo_open_app_window",
         {{"url", "https://services.telvo.example/"}},
         "foreign host refused"},
    };
    for (const auto& c : cases) {
        auto [handled, answer] = dispatch(c.command, c.args);
        EXPECT_TRUE(handled) << c.command;
        EXPECT_TRUE(answer.answered) << c.command << " " << c.args.dump();
        EXPECT_EQ(answer.error, c.error) << c.command << " " << c.args.dump();
        EXPECT_FALSE(answer.value) << c.command;
    }
}

TEST(Dispatch, BrowserPanelCommandsAreNotServed) {
    for (const char* name : {"feyo_devtools", "feyo_set_options", "feyo_private_window"}) {
        auto [handled, answer] = dispatch(name, json::object());
        EXPECT_FALSE(handled) << name;
        EXPECT_FALSE(answer.answered) << name;
    }
}

TEST(Dispatch, AJobThatCannotRunStillAnswers) {
    signin_test::ScopedEnv env;
    env.set("TELVO_SHARED_SIGNIN", std::nullopt);
    // An application with only its pools, the blocking one stopped.
    auto shared = std::make_shared<trellis::AppShared>();
    shared->task_pool = std::make_unique<trellis::ThreadPool>("test-tasks", 16);
    shared->blocking_pool = std::make_unique<trellis::ThreadPool>("test-blocking", 64);
    shared->blocking_pool->stop();

    const std::string broken = std::future_error(std::future_errc::broken_promise).what();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"telvo_signin_forget", "worker"},
        {"telvo_brindo_installed", broken},
    };
    std::vector<std::shared_ptr<Answer>> answers;
    for (const auto& c : cases) {
        answers.push_back(std::make_shared<Answer>());
        trellis::Invocation inv;
        inv.command = c.first;
        inv.app = trellis::App(shared);
        inv.responder = trellis::Responder(std::make_shared<Recorder>(answers.back()));
        EXPECT_TRUE(telvo::dispatch_command(inv)) << c.first;
    }
    shared->task_pool->stop();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(answers[i]->error, cases[i].second) << cases[i].first;
        EXPECT_FALSE(answers[i]->value) << cases[i].first;
    }
}

}  // namespace
