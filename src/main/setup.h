#pragma once
// The setup step: download slots, the start-up sign-in, the main window and its hooks.

#include <string>

#include "framework/app.h"

namespace telvo {

struct SetupCapture {
    std::string window_title;
    std::string start_address;
};

inline constexpr const char* main_label = "main";

trellis::Status setup_app(trellis::App& app, const SetupCapture& capture);

}  // namespace telvo
