#pragma once

#include <optional>
#include <string>

#include "child_process.h"

namespace testsupport {

// An Xvfb server (1920 x 1080 x 24) on the first free display number, found through
// -displayfd; stopped on destruction.
class XvfbDisplay {
  public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    const std::string& display() const { return m_display; }  // ":N"

  private:
    std::optional<ChildProcess> m_server;
    std::string m_display;
};

}  // namespace testsupport
