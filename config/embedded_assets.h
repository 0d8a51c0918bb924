#pragma once
// The frontend files compiled into the program, Brotli-compressed at build time.

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telvo {

struct EmbeddedAsset {
    std::string_view path;    // "/index.html"
    std::string_view brotli;  // the compressed bytes
};

struct EmbeddedAssets {
    std::span<const EmbeddedAsset> assets;  // sorted by path
    std::vector<std::string> global_csp_hashes;
    std::map<std::string, std::vector<std::string>, std::less<>> page_csp_hashes;
};

// The table generated from config/dist-stub.
EmbeddedAssets embedded_assets();

}  // namespace telvo
