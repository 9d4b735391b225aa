/*
 * Wires the stream client to the application's services.
 */
#include "stream/stream_client.hpp"

#include <utility>

#include "stream/message_processing.hpp"
#include "stream/mint_preload.hpp"

namespace quorvel::stream {

WebSocketClient make_websocket_client(std::string websocket_url, std::shared_ptr<const StreamServices> services) {
  WebSocketClient client;
  client.websocket_url = std::move(websocket_url);
  client.handle_message = [services](std::string text) { return screen_stream_message(services, std::move(text)); };
  // The preload works on references into the services. The captured shared pointer keeps them
  // alive, so the client has to outlive the task returned here.
  client.before_first_attempt = [services] {
    return preload_metadata_mints(*services->metadata_mints, *services->tokens);
  };
  return client;
}

}  // namespace quorvel::stream
