#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A real sale the swap API refused for want of funds is not asked for again
// on every price tick: after a retry on the balance read afresh, the mint's
// sales pause for a while. Times are milliseconds on the synchronised clock.
namespace quorvel::trading {

inline constexpr std::int64_t kSalePauseMs = 60'000;

// The swap API's refusal of a swap the wallet cannot pay for: its error
// codes 1 and 2, or its "Insufficient funds" text.
bool refused_for_funds(std::string_view error);

// The seconds left of the mint's pause; none when it may be sold.
std::optional<std::int64_t> sale_paused_for(const std::string& mint);
void pause_sales(const std::string& mint);
void end_sale_pause(const std::string& mint);

}  // namespace quorvel::trading
