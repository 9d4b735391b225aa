/*
 * Reads up to four optional limits from the call, turns them into cleanup rules and runs one
 * cleanup pass with them. The first argument that cannot be read, or a failed pass, becomes the
 * command's failure answer.
 */
#include "commands/unified_cleanup_command.hpp"

#include "log/log.hpp"
#include "upkeep/unified_cleanup.hpp"

namespace quorvel::commands {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

runtime::Task<shell::Answer> unified_cleanup(commands::CommandCall call) {
  const shell::Args args = call.arguments();
  // Every argument is checked before the pass starts, so a bad one removes nothing. With several
  // bad ones, the first in this order is reported.
  const auto min_score = args.optional<double>("minScore");
  if (!min_score.ok()) co_return shell::Answer::failure(min_score.error());
  const auto max_drop = args.optional<double>("maxPriceDrop");
  if (!max_drop.ok()) co_return shell::Answer::failure(max_drop.error());
  const auto max_inactive = args.optional<std::int64_t>("maxInactiveMinutes");
  if (!max_inactive.ok()) co_return shell::Answer::failure(max_inactive.error());
  const auto min_age = args.optional<std::int64_t>("minAgeMinutes");
  if (!min_age.ok()) co_return shell::Answer::failure(min_age.error());

  // The limits are matched by position, two doubles and then two integers, so swapping neighbours
  // of one type would compile unnoticed.
  const upkeep::CleanupRules rules = upkeep::CleanupRules::for_unified_cleanup(*min_score, *max_drop, *max_inactive, *min_age);
  const runtime::Result<upkeep::CleanupResult> result = co_await run_unified_cleanup(rules);
  if (!result.ok()) co_return shell::Answer::failure(result.error());
  kLog.info("Unified cleanup completed: {} removed, {} kept", result->tokens_removed(), result->tokens_kept);
  co_return result->to_value();
}

}  // namespace

void add_unified_cleanup_command(commands::Dispatcher& dispatcher) { dispatcher.add("unified_cleanup", unified_cleanup); }

}  // namespace quorvel::commands
