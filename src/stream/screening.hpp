#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quorvel::stream {

// Token extensions that let someone other than the holder move, freeze,
// tax or hide a token; compared exactly, letter case included.
inline constexpr std::array<std::string_view, 11> DANGEROUS_TOKEN_EXTENSIONS = {
    "cpiGuard",          "memoTransfer",         "transferHook",
    "pausableConfig",    "nonTransferable",      "transferFeeConfig",
    "permanentDelegate", "defaultAccountState",  "confidentialMintBurn",
    "confidentialTransferMint", "confidentialTransferFeeConfig",
};

// The console line that rejects a creation whose mint or freeze authority is
// set or that carries a dangerous extension; none when the token passes.
// Only the first reason found is given.
std::optional<std::string> security_rejection(const nlohmann::json& creation);

}  // namespace quorvel::stream
