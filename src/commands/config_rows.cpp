/*
 * Writes settings into the database's config table. Single values go through one helper that
 * fetches the pool, writes the row and puts the caller's prefix before an error. The AI keys take
 * their own loop, which holds one pool for up to three writes and is driven by a table of
 * services.
 */
#include "commands/config_rows.hpp"

#include <memory>

#include "app_access/shared_access.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"

namespace quorvel::commands {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr const char* kNoApp = "App not initialized";

// Ties a service's member in the incoming object to the config row it is stored under and to the
// name shown in an error.
struct AiService {
  const char* member;
  const char* row;
  const char* name;
};

constexpr AiService kAiServices[] = {{"gemini", "ai_api_key_gemini", "Gemini"},
                                     {"openai", "ai_api_key_openai", "OpenAI"},
                                     {"anthropic", "ai_api_key_anthropic", "Anthropic"}};

runtime::Task<runtime::Status> write_row(std::string key, std::string value, std::string fault) {
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::make_error(kNoApp);
  const runtime::Status written = co_await pool->update_config(std::move(key), std::move(value));
  if (!written.ok()) co_return runtime::make_error(fault + written.error());
  co_return runtime::Status{};
}

}  // namespace

runtime::Task<runtime::Status> store_config_value(std::string key, std::string value) {
  // The task is returned without being awaited here; that works because write_row takes its
  // strings by value and so owns them.
  return write_row(std::move(key), std::move(value), "Failed to update config: ");
}

runtime::Task<runtime::Status> save_helius_rpc_url(std::string rpc_url) {
  return write_row("HELIUS_RPC_URL", std::move(rpc_url), "Failed to save Helius RPC URL: ");
}

runtime::Task<runtime::Status> save_ai_api_keys(nlohmann::json keys) {
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::make_error(kNoApp);
  for (const AiService& service : kAiServices) {
    // Anything but an object yields the end iterator, which skips every service. For {"gemini":
    // "a", "openai": 5} one row is written, ai_api_key_gemini with "a". An empty string is still
    // text and is written too.
    const auto member = keys.is_object() ? keys.find(service.member) : keys.end();
    if (member == keys.end() || !member->is_string()) continue;
    const runtime::Status written = co_await pool->update_config(service.row, member->get<std::string>());
    if (!written.ok()) co_return runtime::make_error(fmt::format("Failed to save {} API key: {}", service.name, written.error()));
  }
  kLog.info("✅ AI API keys saved successfully");
  co_return runtime::Status{};
}

}  // namespace quorvel::commands
