/*
 * Reads back the AI keys from the database and the Telegram settings from the configuration, each
 * as one JSON object. A key whose read fails comes out empty like one never stored, while a
 * configuration that cannot be loaded fails its whole call. is_telegram_enabled turns to the saved
 * settings only when no notifier is installed.
 */
#include "commands/assistant_settings.hpp"

#include <memory>
#include <optional>
#include <string>

#include "app_access/shared_access.hpp"
#include "config/config.hpp"
#include "database/pool/database_pool.hpp"
#include "notifications/telegram/telegram_cell.hpp"
#include "runtime/blocking.hpp"

namespace quorvel::commands {
namespace {

runtime::Task<std::string> stored_key(const database::DatabasePool& pool, std::string name) {
  const runtime::Result<std::optional<std::string>> value = co_await pool.get_config(std::move(name));
  // The first star gives the optional inside the result, the second its text, so ok() must be
  // tested before either.
  co_return value.ok() && *value ? **value : std::string();
}

// The value of `key`, empty when absent.
std::string value_of(const config::ConfigMap& settings, const char* key) {
  const auto found = settings.find(key);
  return found == settings.end() ? std::string() : found->second;
}

}  // namespace

runtime::Task<runtime::Result<nlohmann::json>> get_ai_api_keys() {
  // Held here for the whole call, since the three reads below use the pool by reference across
  // their waits.
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Result<nlohmann::json>::failure("App not initialized");
  std::string gemini = co_await stored_key(*pool, "ai_api_key_gemini");
  std::string openai = co_await stored_key(*pool, "ai_api_key_openai");
  std::string anthropic = co_await stored_key(*pool, "ai_api_key_anthropic");
  co_return nlohmann::json{{"anthropic", std::move(anthropic)}, {"gemini", std::move(gemini)}, {"openai", std::move(openai)}};
}

runtime::Result<nlohmann::json> get_telegram_config() {
  const runtime::Result<config::ConfigMap> settings = config::load_config();
  if (!settings.ok()) return runtime::Result<nlohmann::json>::failure("Failed to load config: " + settings.error());
  std::string bot_token = value_of(*settings, "TELEGRAM_BOT_TOKEN");
  std::string chat_id = value_of(*settings, "TELEGRAM_CHAT_ID");
  // Worked out before the answer below moves both texts away. One of the two alone does not count
  // as configured.
  const bool configured = !bot_token.empty() && !chat_id.empty();
  return nlohmann::json{{"bot_token", std::move(bot_token)}, {"chat_id", std::move(chat_id)}, {"is_configured", configured}};
}

runtime::Task<bool> is_telegram_enabled() {
  const notifications::NotifierHandle installed = co_await notifications::telegram::get_global_telegram_notifier();
  if (installed) co_return true;
  // Loading blocks on the file, so it goes through spawn_blocking rather than hold up the
  // coroutine's thread.
  const runtime::Result<nlohmann::json> saved = co_await runtime::spawn_blocking(get_telegram_config);
  co_return saved.ok() && saved->at("is_configured").get<bool>();
}

}  // namespace quorvel::commands
