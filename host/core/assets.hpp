// The embedded UI assets: a table of Brotli-compressed files keyed by their absolute path
// within the application's origin, and the resolver the custom scheme serves from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace listorik {

struct AssetEntry {
  std::string_view key;  // "/index.html", "/assets/index-<hash>.js", ...
  std::span<const std::uint8_t> compressed;
};

using AssetTable = std::span<const AssetEntry>;

// The table compiled into this executable by the asset packer.
AssetTable embedded_assets();

struct AssetResponse {
  std::vector<std::uint8_t> bytes;
  std::string content_type;
};

// Serves one request path (no query); nothing when not even the document exists.
std::optional<AssetResponse> resolve_asset(AssetTable table, std::string_view request_path);

// Helpers exposed for tests.
std::string percent_decode(std::string_view path);  // invalid UTF-8 → U+FFFD
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data);

}  // namespace listorik
