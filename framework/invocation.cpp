/*
 * Delivers one answer per call to its sink, and holds a call's arguments as JSON, bytes or a
 * borrowed string member. Copies of a Responder share one state, so whichever copy claims its flag
 * first reaches the sink and the others do nothing. A payload made from a string member builds its
 * JSON on the first request and keeps it.
 */
#include "framework/invocation.h"

#include <nlohmann/json.hpp>

namespace trellis {

Responder::Responder(std::shared_ptr<ReplySink> sink) : m_state(std::make_shared<State>()) {
    m_state->sink = std::move(sink);
}

bool Responder::claim() {
    // exchange returns the old flag, so of several racing threads one sees false and wins. Without
    // a state, as in a default-constructed Responder, nothing can be claimed.
    return m_state && !m_state->answered.exchange(true);
}

bool Responder::answered() const {
    return !m_state || m_state->answered.load();
}

void Responder::resolve(const nlohmann::json& value) {
    // The call is claimed before dump runs, so dump must not throw: the replace handler turns
    // invalid UTF-8 into U+FFFD instead.
    if (claim())
        m_state->sink->send_value(
            value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Responder::resolve_json(std::string json_text) {
    if (claim()) m_state->sink->send_value(std::move(json_text));
}

void Responder::resolve_null() {
    resolve_json("null");
}

void Responder::reject(std::string message) {
    if (claim()) m_state->sink->send_error(std::move(message));
}

Payload::Payload() : m_json(std::make_unique<nlohmann::json>(nlohmann::json::object())) {}
Payload::Payload(nlohmann::json value)
    : m_json(std::make_unique<nlohmann::json>(std::move(value))) {}
Payload::Payload(std::vector<std::uint8_t> bytes)
    : m_json(std::make_unique<nlohmann::json>()), m_bytes(std::move(bytes)), m_is_bytes(true) {}
Payload::Payload(TextMember member) : m_member(std::move(member)) {}

const nlohmann::json& Payload::json() const {
    if (!m_json) {
        m_json = std::make_unique<nlohmann::json>(nlohmann::json::object());
        m_json->emplace(m_member->key, std::string(m_member->value));
    }
    return *m_json;
}
Payload::Payload(Payload&&) noexcept = default;
Payload& Payload::operator=(Payload&&) noexcept = default;
Payload::~Payload() = default;

std::string not_found_text(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

}  // namespace trellis
