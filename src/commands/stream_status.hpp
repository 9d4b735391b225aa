#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/task.hpp"

namespace quorvel::commands {

// What the page says about the token stream: whether settings.conf names
// its address, whether a connection to it is up, the address as scheme and
// host only (an address may carry a key in its path or query), and which
// setting of which file holds it.
nlohmann::json stream_status_of(std::string_view websocket_url, bool connected, std::string settings_file);

// The status from the settings file and the stream's connection state.
runtime::Task<nlohmann::json> get_stream_status();

}  // namespace quorvel::commands
