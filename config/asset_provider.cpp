#include "config/asset_provider.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>

#include "framework/owned.h"

namespace telvo {

namespace {

// "index.html" and "/index.html" name the same file.
std::string_view without_leading_slash(std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    return path;
}

class EmbeddedAssetProvider final : public trellis::AssetProvider {
  public:
    explicit EmbeddedAssetProvider(EmbeddedAssets table) : m_table(std::move(table)) {}

    std::optional<std::string> get(std::string_view path) const override {
        const std::string_view wanted = without_leading_slash(path);
        const auto& assets = m_table.assets;
        const auto it = std::lower_bound(assets.begin(), assets.end(), wanted,
                                         [](const EmbeddedAsset& a, std::string_view p) {
                                             return without_leading_slash(a.path) < p;
                                         });
        if (it == assets.end() || without_leading_slash(it->path) != wanted) return std::nullopt;
        return brotli_decode(it->brotli);
    }

    std::vector<std::string> paths() const override {
        std::vector<std::string> out;
        out.reserve(m_table.assets.size());
        for (const EmbeddedAsset& a : m_table.assets) out.emplace_back(a.path);
        return out;
    }

    std::vector<std::string> global_csp_hashes() const override {
        return m_table.global_csp_hashes;
    }

  private:
    EmbeddedAssets m_table;
};

}  // namespace

std::optional<std::string> brotli_decode(std::string_view compressed) {
    trellis::Owned<BrotliDecoderState, BrotliDecoderDestroyInstance> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) return std::nullopt;
    std::string out;
    std::size_t available_in = compressed.size();
    auto next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
    while (true) {
        std::uint8_t chunk[16384];
        std::size_t available_out = sizeof chunk;
        std::uint8_t* next_out = chunk;
        const BrotliDecoderResult r = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0) return std::nullopt;  // bytes after the end of the stream
            return out;
        }
        if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
    }
}

std::unique_ptr<trellis::AssetProvider> make_asset_provider(EmbeddedAssets assets) {
    return std::make_unique<EmbeddedAssetProvider>(std::move(assets));
}

}  // namespace telvo
