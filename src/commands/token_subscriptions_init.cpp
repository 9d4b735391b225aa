#include "commands/token_subscriptions_init.hpp"

#include <optional>

#include "radar/cached_tokens_json.hpp"

namespace quorvel::commands {

runtime::Task<runtime::Status> initialize_token_subscriptions() {
  // The list's mints go nowhere yet; loading it is the effect: an empty
  // cache is reloaded from the database.
  const auto rows = co_await radar::get_cached_tokens_json(std::nullopt);
  if (!rows.ok()) co_return runtime::Status::failure(rows.error());
  co_return runtime::Status{};
}

}  // namespace quorvel::commands
