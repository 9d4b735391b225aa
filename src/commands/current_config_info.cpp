/*
 * Condenses the settings map into the few facts the settings view needs and writes them as JSON.
 * The private keys are reduced to yes or no flags, so their text never enters the struct, while
 * the RPC URLs are carried over as they stand. The JSON member names come from one table that is
 * built once and reused.
 */
#include "commands/current_config_info.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"
#include "utils/text.hpp"

namespace quorvel::commands {

namespace json = utils::json;

namespace {

const auto& info_form() {
  using C = CurrentConfigInfo;
  static const auto form = json::record<C>("CurrentConfigInfo",
                                           json::required("db_path", &C::db_path),
                                           json::required("has_encrypted_key", &C::has_encrypted_key),
                                           json::required("has_legacy_key", &C::has_legacy_key),
                                           json::required("helius_rpc", &C::helius_rpc),
                                           json::required("quicknode_rpc", &C::quicknode_rpc));
  return form;
}

// An absent key and a value of blanks alike count as not held, so "  " gives false.
bool holds_value(const config::ConfigMap& settings, const char* key) {
  const auto it = settings.find(key);
  return it != settings.end() && !utils::trim(it->second).empty();
}

// The value is not trimmed, unlike in holds_value: a URL of one blank comes back as that blank.
std::string value_or_empty(const config::ConfigMap& settings, const char* key) {
  const auto it = settings.find(key);
  return it != settings.end() ? it->second : std::string();
}

}  // namespace

void write_json(json::Writer& w, const CurrentConfigInfo& info) { info_form().write(w, info); }

CurrentConfigInfo CurrentConfigInfo::from_settings(const config::ConfigMap& settings) {
  CurrentConfigInfo info;
  info.db_path = config::database_path(settings);
  info.has_encrypted_key = holds_value(settings, "SOLANA_PRIVATE_KEY_ENCRYPTED");
  info.has_legacy_key = holds_value(settings, "SOLANA_PRIVATE_KEY");
  info.helius_rpc = value_or_empty(settings, "HELIUS_RPC_URL");
  info.quicknode_rpc = value_or_empty(settings, "QUICKNODE_RPC_URL");
  return info;
}

std::string CurrentConfigInfo::to_json() const { return json::to_text(*this); }

}  // namespace quorvel::commands
