/*
 * Acknowledges a subscription with a fixed text once the cached rows could be read; the rows
 * themselves are not returned.
 */
#include "radar/radar_token_subscription.hpp"

#include "radar/cached_tokens_json.hpp"

namespace quorvel::radar {

runtime::Task<runtime::Result<std::string>> subscribe_to_radar_tokens() {
  auto rows = co_await radar::get_cached_tokens_json(std::nullopt);
  if (!rows.ok()) co_return runtime::Error{rows.error()};
  co_return std::string("Subscribed to all radar tokens");
}

}  // namespace quorvel::radar
