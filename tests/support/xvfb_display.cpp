#include "xvfb_display.h"

#include "fatal.h"

namespace testsupport {

XvfbDisplay::XvfbDisplay() {
    m_server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                                              "1920x1080x24", "-nolisten", "tcp", "-noreset"});
    if (!m_server->wait_for_stdout("\n", std::chrono::seconds(30)))
        fatal("Xvfb did not start: " + m_server->stderr_text());
    std::string number = m_server->stdout_text();
    number.erase(number.find('\n'));
    m_display = ":" + number;
}

XvfbDisplay::~XvfbDisplay() = default;

}  // namespace testsupport
