#pragma once
// One page call of a command: its name, arguments, caller and the responder that answers it.

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"

namespace trellis {

// Where an answer goes: the page's promise, or a test's recorder.
class ReplySink {
  public:
    virtual ~ReplySink() = default;
    virtual void send_value(std::string json_text) = 0;
    virtual void send_error(std::string message) = 0;
};

// Answers a call exactly once, from any thread; later answers are ignored.
class Responder {
  public:
    Responder() = default;
    explicit Responder(std::shared_ptr<ReplySink> sink);

    void resolve(const nlohmann::json& value);
    void resolve_json(std::string json_text);
    void resolve_null();
    void reject(std::string message);
    bool answered() const;

  private:
    bool claim();
    struct State {
        std::shared_ptr<ReplySink> sink;
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<State> m_state;
};

// The arguments: a JSON value (normally an object of named arguments) or raw bytes. An object of
// one string member may stay where it arrived (a download chunk of megabytes), read without a
// copy; it becomes JSON only when something asks for JSON.
class Payload {
  public:
    struct TextMember {
        std::string key;
        std::string_view value;
        std::shared_ptr<const void> owner;  // keeps `value` alive
    };

    Payload();
    explicit Payload(nlohmann::json value);
    explicit Payload(std::vector<std::uint8_t> bytes);
    explicit Payload(TextMember member);
    Payload(Payload&&) noexcept;
    Payload& operator=(Payload&&) noexcept;
    ~Payload();

    bool is_bytes() const { return m_is_bytes; }
    const nlohmann::json& json() const;
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    // The one string member when the payload came as one; none otherwise.
    const TextMember* text_member() const { return m_member ? &*m_member : nullptr; }

  private:
    mutable std::unique_ptr<nlohmann::json> m_json;  // made from m_member on first use
    std::optional<TextMember> m_member;
    std::vector<std::uint8_t> m_bytes;
    bool m_is_bytes = false;
};

struct Invocation {
    std::string command;
    Payload payload;
    std::string window_label;
    std::string webview_label;
    std::string page_url;  // of the document that made the call, never the view's current one
    App app;
    Responder responder;

    Invocation() = default;
    Invocation(Invocation&&) = default;
    Invocation& operator=(Invocation&&) = default;
    Invocation(const Invocation&) = delete;
    Invocation& operator=(const Invocation&) = delete;
};

// "Command <name> not found"
std::string not_found_text(std::string_view command);

}  // namespace trellis
