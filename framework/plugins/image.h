#pragma once
// Images that pages hold as resources: 8-bit RGBA pixels, row by row, never changed once made.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/plugins/resource_table.h"
#include "framework/result.h"

namespace trellis::plugins {

struct ImageData {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

class ImageResource : public Resource {
  public:
    explicit ImageResource(ImageData data)
        : m_data(std::make_shared<const ImageData>(std::move(data))) {}
    const std::shared_ptr<const ImageData>& data() const { return m_data; }

  private:
    std::shared_ptr<const ImageData> m_data;
};

// Pixels given by a page: exactly width × height × 4 bytes, neither side 0.
Result<ImageData> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                  std::uint32_t height);
// Any format gdk-pixbuf reads (PNG, JPEG, ICO, ...), turned into RGBA.
Result<ImageData> decode_image(const std::vector<std::uint8_t>& bytes);
// The same from a regular file: a pipe or device would hold the caller forever.
Result<ImageData> load_image_file(const std::string& path);

}  // namespace trellis::plugins
