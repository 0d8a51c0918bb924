#pragma once
// The setup step: download slots, the start-up sign-in, the main window and its hooks.

#include <string>

#include "framework/app.h"
#include "src/startup/startup_rules.h"

namespace telvo {

struct SetupCapture {
    std::string window_title;
    StartAddress start;
};

inline constexpr const char* main_label = "main";

trellis::Status setup_app(trellis::App& app, const SetupCapture& capture);

}  // namespace telvo
