#pragma once
// Serves the embedded frontend files to the framework, decoding them when asked.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/embedded_assets.h"
#include "framework/context.h"

namespace telvo {

// The decoded bytes of one Brotli stream, or none when it is corrupt or cut short.
std::optional<std::string> brotli_decode(std::string_view compressed);

std::unique_ptr<trellis::AssetProvider> make_asset_provider(EmbeddedAssets assets);

}  // namespace telvo
