/*
 * Loads, edits and rewrites the settings file as a map of text keys and values. Loading parses the
 * lines into the map; saving lays the whole file out afresh, with the fixed keys first, then the
 * optional ones, then the rest, so comments a user added are not kept. Edits hold the data-file
 * lock from load to save. AppConfig::load turns the same map into typed settings and falls back
 * key by key where a value is missing or is a number that cannot be parsed.
 */
#include "config/config.hpp"

#include <sys/stat.h>

#include <sodium.h>
#include <fmt/format.h>

#include "config/data_dir.hpp"
#include "config/data_files.hpp"
#include "utils/parse_number.hpp"
#include "utils/text.hpp"

namespace quorvel::config {
namespace {

constexpr std::string_view kFileName = "settings.conf";
constexpr std::string_view kSqlitePrefix = "sqlite:";

struct FixedKey {
  const char* key;
  std::string_view fallback;  // DATABASE_URL's is computed
};

// A key in kLayout needs an entry here as well, because build() takes the value of a missing key
// from these defaults with at(), which throws when there is none.
constexpr FixedKey kFixedKeys[] = {
    {"WEBSOCKET_URL", kDefaultWebsocketUrl},
    {"PUMPAPI_BASE_URL", kDefaultPumpApiBaseUrl},
    {"SOLANA_RPC_URL", kDefaultSolanaRpcUrl},
    {"SOLANA_WS_URL", kDefaultSolanaWsUrl},
    {"HELIUS_RPC_URL", ""},
    {"QUICKNODE_RPC_URL", ""},
    {"DATABASE_URL", ""},
    {"DEFAULT_SLIPPAGE", "1"},
    {"DEFAULT_PRIORITY_FEE", "0.00005"},
    {"DEFAULT_TRADING_MODE", "local"},
    {"BIRDEYE_API_KEY", "your_birdeye_api_key_here"},
    {"JUPITER_API_URL", kDefaultJupiterApiUrl},
    {"MIN_TRANSACTIONS", "50"},
    {"MIN_TOKEN_AGE_HOURS", "12"},
    {"MAX_RETENTION_HOURS", "48"},
    {"MAX_TOKENS_STORED", "500"},
    {"METADATA_FETCH_TIMEOUT_SECONDS", "3"},
};

// The fixed part of the file: a key's line where `key` is set, else `text`.
struct LayoutLine {
  const char* key;
  const char* text;
};

constexpr LayoutLine kLayout[] = {
    {nullptr, "# Quorvel V2 Configuration"},
    {"WEBSOCKET_URL", nullptr},
    {"PUMPAPI_BASE_URL", nullptr},
    {"SOLANA_RPC_URL", nullptr},
    {"SOLANA_WS_URL", nullptr},
    {nullptr, ""},
    {"HELIUS_RPC_URL", nullptr},
    {"QUICKNODE_RPC_URL", nullptr},
    {nullptr, ""},
    {nullptr, "# Database Configuration"},
    {"DATABASE_URL", nullptr},
    {nullptr, ""},
    {nullptr, "# Trading Configuration"},
    {"DEFAULT_SLIPPAGE", nullptr},
    {"DEFAULT_PRIORITY_FEE", nullptr},
    {"DEFAULT_TRADING_MODE", nullptr},
    {"BIRDEYE_API_KEY", nullptr},
    {"JUPITER_API_URL", nullptr},
    {nullptr, ""},
    {nullptr, "# Data Retention Settings"},
    {"MIN_TRANSACTIONS", nullptr},
    {"MIN_TOKEN_AGE_HOURS", nullptr},
    {"MAX_RETENTION_HOURS", nullptr},
    {"MAX_TOKENS_STORED", nullptr},
    {nullptr, ""},
    {nullptr, "# HTTP Settings"},
    {"METADATA_FETCH_TIMEOUT_SECONDS", nullptr},
    {nullptr, ""},
};

// Keys with a place of their own after the fixed part. A plain private key,
// under either legacy name, has none in the file: its place is the warning.
constexpr const char* kOptionalKeys[] = {"SOLANA_PRIVATE_KEY", "PRIVATE_KEY",       "SOLANA_PRIVATE_KEY_ENCRYPTED",
                                         "ENCRYPTION_ENABLED", "SOLANA_PUBLIC_KEY", "TELEGRAM_BOT_TOKEN",
                                         "TELEGRAM_CHAT_ID"};

// Lines that are blank, start with "#" or have no "=" are skipped without an error. When a key
// appears twice, the later line wins.
ConfigMap parse_config_text(std::string_view text) {
  ConfigMap map;
  while (!text.empty()) {
    // A lone CR ends a line too: saving refuses it inside a value, so a file
    // edited into holding one could never be saved again.
    const auto end = text.find_first_of("\r\n");
    std::string_view line = utils::trim(text.substr(0, end));
    // A CRLF ending is cut at the CR, which leaves an empty line before the LF; the check for
    // empty lines drops it.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The split is at the first "=", so "A = b=c" gives the key "A" and the value "b=c". URLs with
    // query parameters survive because of this.
    map.insert_or_assign(std::string(utils::trim(line.substr(0, eq))), std::string(utils::trim(line.substr(eq + 1))));
  }
  return map;
}

// The file's text for one map, built line by line. The text may hold the
// encrypted key and the bot token, so it is wiped when done.
class ConfigText {
 public:
  // Keeps a reference to the map and not a copy, so the map must outlive this object.
  explicit ConfigText(const ConfigMap& map) : map_(map) {}
  ConfigText(const ConfigText&) = delete;
  ConfigText& operator=(const ConfigText&) = delete;
  ~ConfigText() { sodium_memzero(text_.data(), text_.size()); }

  // False, saying why in problem(), when a key or value would break out of its line.
  bool build() {
    const ConfigMap defaults = default_config_map();
    for (const auto& entry : kLayout) {
      if (!entry.key) {
        line(entry.text);
        continue;
      }
      // A missing fixed key is written with its default, so a saved file lists the complete fixed
      // part even when the map was empty.
      auto it = map_.find(entry.key);
      if (!key_line(entry.key, it != map_.end() ? it->second : defaults.at(entry.key))) return false;
    }
    if (has("SOLANA_PRIVATE_KEY") || has("PRIVATE_KEY")) {
      line("# WARNING: Legacy private key detected but not saved for security");
      line("# Please migrate to encrypted storage using save_encrypted_private_key");
    }
    if (has("SOLANA_PRIVATE_KEY_ENCRYPTED")) line("# Encrypted Private Key");
    if (!optional_key_line("SOLANA_PRIVATE_KEY_ENCRYPTED") || !optional_key_line("ENCRYPTION_ENABLED") ||
        !optional_key_line("SOLANA_PUBLIC_KEY")) {
      return false;
    }
    if (has("TELEGRAM_BOT_TOKEN") || has("TELEGRAM_CHAT_ID")) {
      line("");
      line("# Telegram Notifications");
    }
    if (!optional_key_line("TELEGRAM_BOT_TOKEN") || !optional_key_line("TELEGRAM_CHAT_ID")) return false;
    return other_key_lines();
  }

  const std::string& problem() const { return problem_; }
  const std::string& text() const { return text_; }

 private:
  void line(std::string_view text) {
    text_ += text;
    text_ += '\n';
  }
  bool key_line(std::string_view key, std::string_view value) {
    // A value with a line break would be read back as several lines: "a\nB=1" would bring in a key
    // B on the next load. Such a value is refused, and the save fails.
    if (value.find_first_of("\r\n") != std::string_view::npos) {
      problem_ = fmt::format("the value of {} holds a line break", key);
      return false;
    }
    text_ += key;
    text_ += '=';
    text_ += value;
    text_ += '\n';
    return true;
  }
  bool optional_key_line(const char* key) {
    // An absent key writes nothing and counts as success; false is left for a value that cannot be
    // written.
    auto it = map_.find(key);
    return it == map_.end() || key_line(key, it->second);
  }
  bool has(const char* key) const { return map_.count(key) != 0; }

  // The keys the layout above does not place, in key order.
  bool other_key_lines() {
    bool first = true;
    for (const auto& [key, value] : map_) {
      // An empty key comes from a line such as "=x". It is dropped here without a failure, so one
      // stray line does not block every later save.
      if (key.empty() || placed(key)) continue;
      // A key "a=b" with the value "c" would be read back as the key "a" with the value "b=c", so
      // it is refused.
      if (key.find_first_of("\r\n=") != std::string::npos) {
        problem_ = "a key holds a line break or \"=\"";
        return false;
      }
      // The heading is written once, before the first extra key, and left out when there is none.
      if (first) {
        line("");
        line("# Other Settings");
        first = false;
      }
      if (!key_line(key, value)) return false;
    }
    return true;
  }
  // Tells whether a key is already dealt with by the layout or the optional list. The plain
  // private keys are in that list so that they count as placed; otherwise other_key_lines would
  // write them out.
  static bool placed(std::string_view key) {
    for (const auto& entry : kLayout) {
      if (entry.key && key == entry.key) return true;
    }
    for (const char* optional : kOptionalKeys) {
      if (key == optional) return true;
    }
    return false;
  }

  const ConfigMap& map_;
  std::string text_;
  std::string problem_;
};

// save_config without taking the data-file lock.
runtime::Status save_config_locked(const ConfigMap& config) {
  auto dir = get_config_dir();
  if (!dir.ok()) return runtime::Status::failure(dir.error());
  if (auto made = create_private_dir(*dir); !made.ok()) {
    return runtime::Status::failure("Failed to create config directory: " + made.error());
  }
  // The text is complete before the file is touched, so a refused key or value leaves the old file
  // as it was.
  ConfigText text(config);
  if (!text.build()) {
    return runtime::Status::failure("Failed to write config file: " + text.problem());
  }
  if (auto written = replace_file(*dir / kFileName, text.text()); !written.ok()) {
    return runtime::Status::failure("Failed to write config file: " + written.error());
  }
  return {};
}

// Loads, changes and saves under one lock, so two edits that both come through here cannot
// overwrite each other's result. It saves through save_config_locked because the lock is already
// held. An error from `change` is returned without a prefix, and nothing is saved.
runtime::Status update_config_with(const std::function<runtime::Status(ConfigMap&)>& change, std::string_view load_fault,
                          std::string_view save_fault) {
  auto lock = lock_data_files();
  auto config = load_config();
  if (!config.ok()) return runtime::Status::failure(std::string(load_fault) + config.error());
  if (auto changed = change(*config); !changed.ok()) return changed;
  if (auto saved = save_config_locked(*config); !saved.ok()) return runtime::Status::failure(std::string(save_fault) + saved.error());
  return {};
}

// Text that is not a number is treated like a missing key: MIN_TRANSACTIONS=abc gives the
// fallback.
std::int64_t integer_or(const ConfigMap& map, const char* key, std::int64_t fallback) {
  auto it = map.find(key);
  if (it == map.end()) return fallback;
  auto parsed = utils::parse_i64(it->second);
  return parsed.ok() ? parsed.value() : fallback;
}

double double_or(const ConfigMap& map, const char* key, double fallback) {
  auto it = map.find(key);
  if (it == map.end()) return fallback;
  return utils::parse_f64(it->second).value_or(fallback);
}

// A key that is present but empty gives the empty text; the fallback is for an absent key.
std::string text_or(const ConfigMap& map, const char* key, std::string_view fallback) {
  auto it = map.find(key);
  return it != map.end() ? it->second : std::string(fallback);
}

// Removes each occurrence of `what` and puts nothing in its place. The search resumes where the
// last one was cut out, so a match formed across the join is not removed.
std::string replace_all(std::string text, std::string_view what) {
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos)) text.erase(pos, what.size());
  return text;
}

}  // namespace

// Without a config directory the database is placed in the working directory.
std::string default_database_path() {
  auto dir = get_config_dir();
  return dir.ok() ? (*dir / "quorvel.db").string() : std::string("./quorvel.db");
}

// Turns the DATABASE_URL setting into a path: "sqlite:data.db" becomes "data.db", and a value
// without the prefix is used as it stands.
std::string database_path(const ConfigMap& config) {
  auto it = config.find("DATABASE_URL");
  if (it == config.end()) return default_database_path();
  return it->second.starts_with(kSqlitePrefix) ? replace_all(it->second, kSqlitePrefix) : it->second;
}

ConfigMap default_config_map() {
  ConfigMap map;
  for (const auto& entry : kFixedKeys) map.emplace(entry.key, entry.fallback);
  // Overwrites the empty placeholder from the table. The prefix is added because database_path
  // strips it again.
  map["DATABASE_URL"] = std::string(kSqlitePrefix) + default_database_path();
  return map;
}

runtime::Result<ConfigMap> load_config() {
  auto dir = get_config_dir();
  if (!dir.ok()) return runtime::Error{dir.error()};
  const auto path = *dir / kFileName;
  struct stat st {};
  // A file that cannot be found gives an empty map and not an error, so a first start works and
  // readers use their own fallbacks.
  if (::stat(path.c_str(), &st) != 0) return ConfigMap{};
  auto content = read_file(path);
  if (!content.ok()) return runtime::Result<ConfigMap>::failure("Failed to read config file: " + content.error());
  std::string& text = content.value();
  runtime::Result<ConfigMap> result = utils::is_valid_utf8(text)
                                 ? runtime::Result<ConfigMap>(parse_config_text(text))
                                 : runtime::Result<ConfigMap>::failure("Failed to read config file: file is not valid UTF-8");
  // The raw text may hold secrets, so it is wiped once the map has its own copies. This must stay
  // after the parsing, which reads straight from this buffer.
  sodium_memzero(text.data(), text.size());
  return result;
}

runtime::Status save_config(const ConfigMap& config) {
  auto lock = lock_data_files();
  return save_config_locked(config);
}

runtime::Status update_config(const std::function<runtime::Status(ConfigMap&)>& change) { return update_config_with(change, "", ""); }

runtime::Status update_config_by_step(const std::function<runtime::Status(ConfigMap&)>& change) {
  return update_config_with(change, "Failed to load config: ", "Failed to save config: ");
}

AppConfig AppConfig::load() {
  auto loaded = load_config();
  // A failed load does not stop the start: the default map stands in for the file.
  const ConfigMap map = loaded.ok() ? std::move(loaded).value() : default_config_map();
  AppConfig c;
  // The qualifier is needed because AppConfig has a member of the same name, which would hide the
  // function here.
  c.database_path = config::database_path(map);
  c.websocket_url = text_or(map, "WEBSOCKET_URL", kDefaultWebsocketUrl);
  c.pumpapi_base_url = text_or(map, "PUMPAPI_BASE_URL", kDefaultPumpApiBaseUrl);
  c.solana_rpc_url = text_or(map, "SOLANA_RPC_URL", kDefaultSolanaRpcUrl);
  c.default_trading_mode = text_or(map, "DEFAULT_TRADING_MODE", c.default_trading_mode);
  c.min_transactions = integer_or(map, "MIN_TRANSACTIONS", c.min_transactions);
  c.min_token_age_hours = integer_or(map, "MIN_TOKEN_AGE_HOURS", c.min_token_age_hours);
  c.max_retention_hours = integer_or(map, "MAX_RETENTION_HOURS", c.max_retention_hours);
  c.max_tokens_stored = integer_or(map, "MAX_TOKENS_STORED", c.max_tokens_stored);
  if (auto it = map.find("METADATA_FETCH_TIMEOUT_SECONDS"); it != map.end()) {
    c.metadata_fetch_timeout_seconds = utils::parse_u64(it->second).value_or(c.metadata_fetch_timeout_seconds);
  }
  c.default_slippage = double_or(map, "DEFAULT_SLIPPAGE", c.default_slippage);
  c.default_priority_fee = double_or(map, "DEFAULT_PRIORITY_FEE", c.default_priority_fee);
  return c;
}

}  // namespace quorvel::config
