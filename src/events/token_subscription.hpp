#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "runtime/task.hpp"

// Token subscriptions keep nothing: every token's updates reach the front
// end anyway, so each command only acknowledges.
namespace quorvel::events {

// The acknowledgement with the mint's first eight code points.
runtime::Task<std::string> subscribe_token_v2(std::string mint);
std::string unsubscribe_from_token(const std::string& mint);
// Always no subscriptions.
nlohmann::json get_subscription_status();

}  // namespace quorvel::events
