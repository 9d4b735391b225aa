#include "commands/stream_status.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include "config/config.hpp"
#include "config/data_dir.hpp"
#include "net/url.hpp"
#include "stream/connection_state.hpp"
#include "utils/text.hpp"
#include "wallet/wipe.hpp"

namespace quorvel::commands {

nlohmann::json stream_status_of(std::string_view websocket_url, bool connected, std::string settings_file) {
  const std::string_view url = utils::trim(websocket_url);
  const bool configured = !url.empty();
  return nlohmann::json{{"configured", configured},
                        {"connected", configured && connected},
                        {"address", configured ? net::url_for_log(url) : std::string()},
                        {"setting", "WEBSOCKET_URL"},
                        {"settings_file", std::move(settings_file)}};
}

runtime::Task<nlohmann::json> get_stream_status() {
  std::string url;
  {
    runtime::Result<config::ConfigMap> settings = config::load_config();
    if (settings.ok()) {
      // The file also holds the wallet's key.
      const wallet::WipeOnExit wiped(*settings);
      const auto found = settings->find("WEBSOCKET_URL");
      if (found != settings->end()) url = found->second;
    }
  }
  const runtime::Result<std::filesystem::path> dir = config::get_config_dir();
  std::string settings_file = dir.ok() ? (*dir / "settings.conf").string() : std::string("settings.conf");
  const bool connected = co_await stream::is_websocket_connected();
  co_return stream_status_of(url, connected, std::move(settings_file));
}

}  // namespace quorvel::commands
