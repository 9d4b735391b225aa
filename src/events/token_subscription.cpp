/*
 * Answers subscription commands with fixed texts and touches no shared state, so calls may come in
 * any order and be repeated.
 */
#include "events/token_subscription.hpp"

#include "utils/text.hpp"

namespace quorvel::events {
namespace {

// Cutting by code points keeps a multi-byte character whole.
std::string short_mint(const std::string& mint) { return std::string(utils::first_code_points(mint, 8)); }

}  // namespace

runtime::Task<std::string> subscribe_token_v2(std::string mint) { co_return "V2: Subscribed to token " + short_mint(mint); }

std::string unsubscribe_from_token(const std::string& mint) { return "Unsubscribed from token " + short_mint(mint); }

nlohmann::json get_subscription_status() {
  return {{"subscribed_tokens", nlohmann::json::array()}, {"subscription_count", 0}};
}

}  // namespace quorvel::events
