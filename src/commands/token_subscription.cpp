/*
 * Formats a reply from the start of the mint; the call emits nothing.
 */
#include "commands/token_subscription.hpp"

#include "utils/text.hpp"

namespace quorvel::commands {

runtime::Task<std::string> subscribe_token_v2(std::string mint) {
  co_return "V2: Subscribed to token " + std::string(utils::first_code_points(mint, 8));
}

}  // namespace quorvel::commands
