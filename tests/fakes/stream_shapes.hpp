#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// The two shapes the token stream service has sent: its frames as first
// documented ("txType", "traderPublicKey", "solAmount", seconds), and as it
// sends them since 2026 ("action", "txSigner", every amount under a quote
// name beside "quoteMint", milliseconds, extensions keyed by name, and the
// SOL figures "priceSol" and "marketCapSol").
namespace quorvel::fakes {

enum class StreamShape { Documented, Current };

inline constexpr const char* kWrappedSol = "So11111111111111111111111111111111111111112";
inline constexpr const char* kUsdcMint = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

// The same event in the service's current shape: the same trader, amounts,
// prices and instant, with the fields the service adds (pool account,
// traders involved, balances after).
nlohmann::json in_current_shape(const nlohmann::json& documented);

// An event in `shape`: unchanged when Documented.
nlohmann::json in_shape(const nlohmann::json& documented, StreamShape shape);

// A transfer between two wallets, and a buy on another launchpad (pool
// "raydium-launchpad"), in `shape`: frames a client must drop unread.
nlohmann::json transfer_frame(const std::string& signature, const std::string& from, const std::string& to,
                              std::int64_t time_ms, StreamShape shape);
nlohmann::json other_venue_buy(const std::string& signature, const std::string& mint, const std::string& trader,
                               std::int64_t time_ms, StreamShape shape);

}  // namespace quorvel::fakes
