#include "commands/startup_maintenance_commands.hpp"

#include <cstdint>
#include <string>

#include "app_access/init_app.hpp"
#include "commands/ai_key_test.hpp"
#include "commands/assistant_settings.hpp"
#include "commands/database_commands.hpp"
#include "commands/handler_frame.hpp"
#include "commands/initialization_state.hpp"
#include "commands/open_url.hpp"
#include "commands/stream_status.hpp"
#include "commands/token_maintenance.hpp"
#include "stats/ai_analysis_data.hpp"
#include "stats/ai_services.hpp"
#include "upkeep/cleanup_starter.hpp"

namespace quorvel::commands {

using commands::arg;
using commands::blocking_command;
using commands::command;

void add_startup_maintenance_commands(commands::Dispatcher& dispatcher) {
  dispatcher.add("init_app", command(app_access::init_app));
  dispatcher.add("open_url", blocking_command(open_url, arg<std::string>("url")));
  dispatcher.add("get_initialization_state", command(initialization_state));
  dispatcher.add("get_cleanup_status", command(upkeep::periodic_cleanup_status));

  dispatcher.add("get_database_stats", command(get_database_stats));
  dispatcher.add("get_stream_status", command(::quorvel::commands::get_stream_status));
  dispatcher.add("get_database_stats_detailed", command(get_database_stats_detailed));
  dispatcher.add("open_config_directory", blocking_command(open_config_directory));

  dispatcher.add("force_recalculate_token", command(force_recalculate_token, arg<std::string>("mint")));
  // minTransactions and minAgeHours are required, though the cleanup takes
  // no account of them.
  dispatcher.add("clean_old_data",
                 command([](std::int64_t max_retention_hours, std::int64_t max_tokens, std::int64_t, std::int64_t) {
                   return clean_old_data(max_retention_hours, max_tokens);
                 },
                         arg<std::int64_t>("maxRetentionHours"), arg<std::int64_t>("maxTokens"),
                         arg<std::int64_t>("minTransactions"), arg<std::int64_t>("minAgeHours")));
  dispatcher.add("intelligent_token_cleanup", command(intelligent_token_cleanup));
  dispatcher.add("whitelist_token", command(whitelist_token, arg<std::string>("mintAddress")));

  dispatcher.add("get_ai_api_keys", command(get_ai_api_keys));
  dispatcher.add("get_ai_trading_advice", command(
                                              [](std::string service, std::string trading_data) {
                                                return stats::request_ai_trading_advice(std::move(service),
                                                                                        std::move(trading_data));
                                              },
                                              arg<std::string>("aiService"), arg<std::string>("tradingData")));
  dispatcher.add("get_ai_analysis_data", command(stats::collect_ai_analysis_data, arg<std::uint32_t>("daysBack")));
  dispatcher.add("test_ai_api_key", command(
                                        [](std::string service, std::string api_key) {
                                          return test_ai_api_key_request(std::move(service), std::move(api_key));
                                        },
                                        arg<std::string>("service"), arg<std::string>("apiKey")));
  dispatcher.add("get_telegram_config", blocking_command(get_telegram_config));
  dispatcher.add("is_telegram_enabled", command(is_telegram_enabled));
}

}  // namespace quorvel::commands
