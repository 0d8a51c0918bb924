#pragma once
// The default window icon, decoded from 32x32.png at build time.

#include <cstdint>
#include <span>

namespace telvo {

struct RawIcon {
    int width;
    int height;
    std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, row by row
};

extern const RawIcon default_window_icon_pixels;

}  // namespace telvo
