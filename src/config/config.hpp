// Settings: settings.conf and the environment, the global trading configuration and the strategies' parameters.

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvel::config {

// settings.conf as key -> value; keys are case-sensitive, values plain text.
using ConfigMap = std::map<std::string, std::string>;

// Built-in endpoint defaults. Those of the token stream service have no
// public documented address: they stay empty until the user sets them.
inline constexpr std::string_view kDefaultWebsocketUrl = "";
inline constexpr std::string_view kDefaultPumpApiBaseUrl = "";
inline constexpr std::string_view kDefaultSolanaRpcUrl = "https://api.mainnet-beta.solana.com";
inline constexpr std::string_view kDefaultSolanaWsUrl = "wss://api.mainnet-beta.solana.com";
inline constexpr std::string_view kDefaultJupiterApiUrl = "https://quote-api.jup.ag/v6";
inline constexpr std::string_view kDefaultHeliusMainnetUrl = "https://mainnet.helius-rpc.com";
inline constexpr std::string_view kDefaultHeliusRpcDomain = "helius-rpc.com";
inline constexpr std::string_view kDefaultSolanaExplorerUrl = "https://explorer.solana.com";

// Address settings that a user may give in settings.conf or in the
// environment. Their readers look them up through EnvStore;
// init_environment_from_config copies those that the file holds (not blank)
// into it, so the file wins.
inline constexpr std::string_view kIpfsGatewaysSetting = "IPFS_GATEWAYS";
inline constexpr std::string_view kSolUsdtStreamUrlSetting = "SOL_USDT_STREAM_URL";
inline constexpr std::string_view kSwapV1UrlSetting = "JUPITER_SWAP_V1_URL";
inline constexpr std::string_view kUltraUrlSetting = "JUPITER_ULTRA_URL";
// Helius' mainnet base (no path, no key) and the domain that marks a Helius URL.
inline constexpr std::string_view kHeliusMainnetUrlSetting = "HELIUS_MAINNET_URL";
inline constexpr std::string_view kHeliusRpcDomainSetting = "HELIUS_RPC_DOMAIN";
// The block explorer whose transaction pages the "View" lines link to.
inline constexpr std::string_view kSolanaExplorerUrlSetting = "SOLANA_EXPLORER_URL";
// The wallet the simulated swaps are built for; no default.
inline constexpr std::string_view kSimulationUserPublicKeySetting = "SIMULATION_USER_PUBLIC_KEY";
// The account credited with a share of every swap order, and that share in
// basis points; both blank by default, so orders carry no referral.
inline constexpr std::string_view kReferralAccountSetting = "JUPITER_REFERRAL_ACCOUNT";
inline constexpr std::string_view kReferralFeeBpsSetting = "JUPITER_REFERRAL_FEE_BPS";
// The swap API's key, sent as its x-api-key header only; blank: keyless.
inline constexpr std::string_view kSwapApiKeySetting = "JUPITER_API_KEY";
// The Telegram Bot API's base and the token explorer that trade notices link to.
inline constexpr std::string_view kTelegramApiUrlSetting = "TELEGRAM_API_URL";
inline constexpr std::string_view kTokenExplorerUrlSetting = "TOKEN_EXPLORER_URL";
inline constexpr std::string_view kDefaultTelegramApiUrl = "https://api.telegram.org";
inline constexpr std::string_view kDefaultTokenExplorerUrl = "https://gmgn.ai";
// Clock synchronisation: comma-separated lists of NTP servers (host:port),
// HTTP time sources and internet-check URLs; the time-zone service's key; the
// largest offset stored without a second kind of source agreeing.
inline constexpr std::string_view kNtpServersSetting = "NTP_SERVERS";
inline constexpr std::string_view kTimeHttpSourcesSetting = "TIME_HTTP_SOURCES";
inline constexpr std::string_view kConnectivityTestUrlsSetting = "CONNECTIVITY_TEST_URLS";
inline constexpr std::string_view kTimeZoneApiKeySetting = "TIME_ZONE_API_KEY";
inline constexpr std::string_view kClockMaxOffsetSetting = "CLOCK_MAX_OFFSET_MS";
// The AI services' API hosts.
inline constexpr std::string_view kOpenAiApiUrlSetting = "OPENAI_API_URL";
inline constexpr std::string_view kAnthropicApiUrlSetting = "ANTHROPIC_API_URL";
inline constexpr std::string_view kGeminiApiUrlSetting = "GEMINI_API_URL";
inline constexpr std::string_view kDefaultOpenAiApiUrl = "https://api.openai.com";
inline constexpr std::string_view kDefaultAnthropicApiUrl = "https://api.anthropic.com";
inline constexpr std::string_view kDefaultGeminiApiUrl = "https://generativelanguage.googleapis.com";
// The model each AI service is asked for, by the advice and the key test alike;
// by default a small model that the service still serves.
inline constexpr std::string_view kOpenAiModelSetting = "OPENAI_MODEL";
inline constexpr std::string_view kAnthropicModelSetting = "ANTHROPIC_MODEL";
inline constexpr std::string_view kGeminiModelSetting = "GEMINI_MODEL";
inline constexpr std::string_view kDefaultOpenAiModel = "gpt-6-luna";
inline constexpr std::string_view kDefaultAnthropicModel = "claude-haiku-4-5";
inline constexpr std::string_view kDefaultGeminiModel = "gemini-3.5-flash-lite";
inline constexpr std::string_view kEnvironmentSettings[] = {
    kIpfsGatewaysSetting,      kSolUsdtStreamUrlSetting,        kSwapV1UrlSetting,
    kUltraUrlSetting,          kHeliusMainnetUrlSetting,        kHeliusRpcDomainSetting,
    kSolanaExplorerUrlSetting, kSimulationUserPublicKeySetting, kTelegramApiUrlSetting,
    kTokenExplorerUrlSetting,  kNtpServersSetting,              kTimeHttpSourcesSetting,
    kConnectivityTestUrlsSetting, kTimeZoneApiKeySetting,       kClockMaxOffsetSetting,
    kReferralAccountSetting,   kReferralFeeBpsSetting,          kOpenAiApiUrlSetting,
    kAnthropicApiUrlSetting,   kGeminiApiUrlSetting,            kOpenAiModelSetting,
    kAnthropicModelSetting,    kGeminiModelSetting,             kSwapApiKeySetting};

// The data folder joined with quorvel.db; "./quorvel.db" when the folder
// cannot be had.
std::string default_database_path();

// The database file that DATABASE_URL names, every "sqlite:" taken out when
// the value begins with one; default_database_path() when the key is absent.
std::string database_path(const ConfigMap& config);

// The seventeen keys that every saved file holds, with their defaults.
ConfigMap default_config_map();

// Reads settings.conf: "key=value" lines, both sides trimmed, "#" lines and
// lines without "=" skipped, the last of a repeated key kept. A missing file
// gives an empty map.
runtime::Result<ConfigMap> load_config();

// Writes settings.conf whole in its fixed layout: the seventeen keys (the map's
// value, else the default), then the key storage and Telegram keys the map
// holds, then every other key of the map in key order. A plain
// SOLANA_PRIVATE_KEY is never written, only warned about. A key or value
// holding a line break, or a key holding "=", is refused.
runtime::Status save_config(const ConfigMap& config);

// Load, change, save under the data-file lock, so that concurrent updates do
// not lose each other's keys. Every read-modify-write of settings.conf goes
// through here. An error of `change` is answered unchanged and nothing is saved.
runtime::Status update_config(const std::function<runtime::Status(ConfigMap&)>& change);
// update_config with its faults named by step: "Failed to load config: " or
// "Failed to save config: " before the reason; a fault of `change` unchanged.
runtime::Status update_config_by_step(const std::function<runtime::Status(ConfigMap&)>& change);

// The typed settings of the application object.
struct AppConfig {
  std::string database_path;
  std::string websocket_url;
  std::string pumpapi_base_url;
  std::string solana_rpc_url;
  std::int64_t min_transactions = 50;
  std::int64_t min_token_age_hours = 12;
  std::int64_t max_retention_hours = 48;
  std::int64_t max_tokens_stored = 500;
  std::uint64_t metadata_fetch_timeout_seconds = 3;
  double default_slippage = 20.0;
  double default_priority_fee = 0.00005;
  std::string default_trading_mode = "local";

  // From load_config (the default map when the file cannot be read); a key
  // that is missing or does not parse gives the field's fallback. Never fails.
  static AppConfig load();
};

}  // namespace quorvel::config
