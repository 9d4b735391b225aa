/*
 * Builds the time sync settings from the configuration, giving each missing or unusable value a
 * default of its own. Lists are split at commas and the offset limit is parsed strictly, so a bad
 * entry cannot stop the synchronisation from starting. Loading from disk and building from a map
 * are separate steps, and the second works on any map it is given.
 */
#include "upkeep/time_sync/time_sync_settings.hpp"

#include <charconv>
#include <optional>

#include "config/address_setting.hpp"
#include "net/url.hpp"
#include "utils/text.hpp"

namespace quorvel::upkeep::time_sync {
namespace {

// Public servers and endpoints known to answer; every one is HTTPS, since a
// plain HTTP answer could be moved by anyone on the path.
const std::vector<std::string> kDefaultNtpServers = {"pool.ntp.org:123", "time.nist.gov:123", "time.google.com:123",
                                                     "time.cloudflare.com:123"};
constexpr std::string_view kWorldTimeUrl = "https://worldtimeapi.org/api/timezone/UTC";
constexpr std::string_view kTimeZoneDbUrl = "https://api.timezonedb.com/v2.1/get-time-zone";
const std::vector<std::string> kDefaultConnectivityUrls = {"https://www.google.com", "https://httpbin.org/json"};

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> items;
  while (!text.empty()) {
    const auto comma = text.find(',');
    // Without a comma, find gives npos and substr takes the whole rest, which is the last item. So
    // "a:1, ,b:2" yields "a:1" and "b:2".
    const std::string_view item = utils::trim(text.substr(0, comma));
    if (!item.empty()) items.emplace_back(item);
    // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing away and
    // the same item would be added forever.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

std::vector<std::string> list_setting(const config::ConfigMap& file, std::string_view name,
                                      std::vector<std::string> fallback) {
  const std::optional<std::string> value = config::setting_from(file, name);
  if (!value) return fallback;
  std::vector<std::string> items = split_list(*value);
  // A value made only of commas and blanks counts as not set, so the caller does not end up with
  // no sources by accident.
  return items.empty() ? fallback : items;
}

std::vector<std::string> default_http_sources(const config::ConfigMap& file) {
  // A configured key replaces the built-in one in the query of the time zone source.
  const std::string key =
      config::setting_from(file, config::kTimeZoneApiKeySetting).value_or(std::string(kDefaultTimeZoneApiKey));
  const std::string time_zone_db =
      net::append_query(kTimeZoneDbUrl, {{"key", key}, {"format", "json"}, {"by", "zone"}, {"zone", "UTC"}});
  return {std::string(kWorldTimeUrl), std::string(kWorldTimeUrl), time_zone_db};
}

std::int64_t max_offset_setting(const config::ConfigMap& file) {
  const std::optional<std::string> value = config::setting_from(file, config::kClockMaxOffsetSetting);
  if (!value) return kDefaultMaxOffsetMs;
  std::int64_t parsed = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), parsed);
  // The whole text must be one positive number. "600000ms" leaves characters over, "0" and "-5"
  // are not positive, and a number too big for 64 bits sets the error; each gives the default.
  if (error != std::errc{} || end != value->data() + value->size() || parsed <= 0) return kDefaultMaxOffsetMs;
  return parsed;
}

config::ConfigMap readable_config() {
  runtime::Result<config::ConfigMap> file = config::load_config();
  return file.ok() ? std::move(file).value() : config::ConfigMap{};
}

}  // namespace

TimeSyncSettings time_sync_settings_from(const config::ConfigMap& file) {
  // The timeouts and ca_pem are not read from the configuration and keep the defaults of the
  // struct.
  TimeSyncSettings settings;
  settings.ntp_servers = list_setting(file, config::kNtpServersSetting, kDefaultNtpServers);
  settings.http_sources = list_setting(file, config::kTimeHttpSourcesSetting, default_http_sources(file));
  settings.connectivity_urls = list_setting(file, config::kConnectivityTestUrlsSetting, kDefaultConnectivityUrls);
  settings.max_offset_ms = max_offset_setting(file);
  return settings;
}

TimeSyncSettings load_time_sync_settings() { return time_sync_settings_from(readable_config()); }

}  // namespace quorvel::upkeep::time_sync
