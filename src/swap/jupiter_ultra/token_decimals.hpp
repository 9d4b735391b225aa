#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/clock.hpp"

#include "runtime/task.hpp"
#include "swap/jupiter_ultra/ultra_client.hpp"

namespace quorvel::swap::jupiter_ultra {

inline constexpr int kDecimalsAttempts = 5;
inline constexpr std::chrono::seconds kDecimalsRequestTimeout{5};
inline constexpr std::chrono::seconds kDecimalsRetryWait{60};
inline constexpr std::uint8_t kFallbackDecimals = 9;

// A token's decimals from the Ultra token search: up to five attempts with
// a 60 s wait after each failed one but the last, then 9. Never fails; a
// mint that is not an account address gives 9 at once, asking nothing.
// Cancelling the task (a caller's time-out) ends it, the waits included.
runtime::Task<std::uint8_t> fetch_token_decimals_jupiter(const UltraHttpClient& client, std::string mint);

// The same through a client of its own, ended after `limit`: none then, as
// for a token the search has not indexed yet.
runtime::Task<std::optional<std::uint8_t>> fetch_token_decimals_within(runtime::Clock::duration limit,
                                                                       std::string mint);

}  // namespace quorvel::swap::jupiter_ultra
