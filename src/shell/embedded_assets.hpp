#pragma once

#include <span>
#include <string_view>

namespace quorvel::shell {

// One file of the front end as compiled into the binary.
struct EmbeddedAsset {
  std::string_view key;    // "/index.html", "/assets/index-DXlEp1Yd.js", ...
  std::string_view bytes;
};

// Written at build time by tools/embed_assets.cpp from the front end's build
// output; sorted by key. Files with the same bytes share one copy.
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace quorvel::shell
