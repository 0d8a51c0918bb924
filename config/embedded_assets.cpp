#include "config/embedded_assets.h"

namespace telvo {

// Defined in the source that the build generates from config/dist-stub.
extern const std::span<const EmbeddedAsset> generated_asset_table;

EmbeddedAssets embedded_assets() {
    return EmbeddedAssets{generated_asset_table, {}, {}};
}

}  // namespace telvo
