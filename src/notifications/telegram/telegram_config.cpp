/*
 * Keeps the bot token and chat id in settings.conf. Loading reads the whole settings map and needs
 * both keys to be present. Saving and removing pass a small edit to config::update_config, which
 * runs it on the settings map, so both leave the other keys alone. Nothing is cached here: each
 * call goes through the config functions again. Failures are returned with a prefix that names the
 * failed step, and loading and saving also print their progress.
 */
#include "notifications/telegram/telegram_config.hpp"

#include <fmt/format.h>

#include "config/config.hpp"
#include "utils/console_line.hpp"

namespace quorvel::notifications::telegram {
namespace {

void print(std::string_view line) { utils::print_console_line(line); }

// Gives ["a", "b"] for two keys and [] for none. A size above 1 means that an entry already
// follows the opening bracket, so commas stand only between entries.
std::string quoted_key_list(const config::ConfigMap& config) {
  std::string list = "[";
  for (const auto& [key, value] : config) {
    if (list.size() > 1) list += ", ";
    list += '"' + key + '"';
  }
  return list + "]";
}

}  // namespace

runtime::Result<NotifierSettings> load_telegram_config() {
  print("📱 [TELEGRAM-CONFIG] Attempting to load config from settings.conf...");
  const runtime::Result<config::ConfigMap> config = config::load_config();
  if (!config.ok()) {
    print(fmt::format("⚠️ [TELEGRAM-CONFIG] Failed to load config file: {}", config.error()));
    return runtime::Result<NotifierSettings>::failure("Failed to load config: " + config.error());
  }
  print(fmt::format("📱 [TELEGRAM-CONFIG] Config loaded, contains {} keys", config->size()));
  print(fmt::format("📱 [TELEGRAM-CONFIG] Keys present: {}", quoted_key_list(*config)));
  // The token is looked up first, so when both keys are missing the error names the token alone.
  const auto token = config->find(kBotTokenKey);
  if (token == config->end()) {
    print(fmt::format("⚠️ [TELEGRAM-CONFIG] {} not found in config", kBotTokenKey));
    return runtime::Result<NotifierSettings>::failure(fmt::format("{} not found in config", kBotTokenKey));
  }
  const auto chat = config->find(kChatIdKey);
  if (chat == config->end()) {
    print(fmt::format("⚠️ [TELEGRAM-CONFIG] {} not found in config", kChatIdKey));
    return runtime::Result<NotifierSettings>::failure(fmt::format("{} not found in config", kChatIdKey));
  }
  print(fmt::format("✅ [TELEGRAM-CONFIG] Successfully loaded bot token ({}chars) and chat ID ({}chars)",
                    token->second.size(), chat->second.size()));
  return NotifierSettings{token->second, chat->second};
}

runtime::Status save_telegram_config(const std::string& bot_token, const std::string& chat_id) {
  print("📱 [TELEGRAM-CONFIG] Starting to save config to settings.conf...");
  print(fmt::format("📱 [TELEGRAM-CONFIG] Bot token length: {}", bot_token.size()));
  print(fmt::format("📱 [TELEGRAM-CONFIG] Chat ID length: {}", chat_id.size()));
  // Assignment adds or overwrites: with 3 unrelated keys the first save prints 3, then 5, and a
  // repeated save prints 5 twice.
  const runtime::Status saved = config::update_config([&](config::ConfigMap& config) {
    print(fmt::format("📱 [TELEGRAM-CONFIG] Config loaded, contains {} keys", config.size()));
    config[kBotTokenKey] = bot_token;
    config[kChatIdKey] = chat_id;
    print(fmt::format("📱 [TELEGRAM-CONFIG] Config updated with Telegram keys, now contains {} keys", config.size()));
    return runtime::Status{};
  });
  if (!saved.ok()) {
    print(fmt::format("❌ [TELEGRAM-CONFIG] Failed to save: {}", saved.error()));
    return runtime::Status::failure("Failed to save Telegram config: " + saved.error());
  }
  print("✅ [TELEGRAM-CONFIG] Successfully saved to settings.conf");
  return {};
}

runtime::Status remove_telegram_config() {
  const runtime::Status removed = config::update_config([](config::ConfigMap& config) {
    // Erasing an absent key does nothing, so the edit succeeds even when only one key, or neither,
    // was saved.
    config.erase(kBotTokenKey);
    config.erase(kChatIdKey);
    return runtime::Status{};
  });
  if (!removed.ok()) return runtime::Status::failure("Failed to remove Telegram config: " + removed.error());
  return {};
}

}  // namespace quorvel::notifications::telegram
