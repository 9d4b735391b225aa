/*
 * Registers the radar's commands on the dispatcher. Three of them start an asynchronous task and
 * answer when it finishes, while the last two answer on the spot.
 */
#include "commands/radar_commands.hpp"

#include <memory>

#include "commands/handler_frame.hpp"
#include "events/events_app_emitter.hpp"
#include "radar/anti_spam_sync.hpp"
#include "radar/radar_start.hpp"
#include "radar/radar_status.hpp"

namespace quorvel::commands {

using commands::answer_when_done;

void add_radar_commands(commands::Dispatcher& dispatcher) {
  dispatcher.add("initialize_anti_spam_cache",
                 [](commands::CommandCall) { return answer_when_done(radar::anti_spam_cache().initialize()); });
  dispatcher.add("start_radar_live_updates", [](commands::CommandCall call) {
    // The app handle is moved out of the call into a shared emitter, which can therefore outlive
    // this handler; call.app must not be used afterwards.
    return answer_when_done(radar::start_radar_live_updates(std::make_shared<events::AppHandleEmitter>(std::move(call.app))));
  });
  dispatcher.add("get_radar_system_status", [](commands::CommandCall) { return answer_when_done(radar::get_radar_system_status()); });
  // The radar's data comes from the token cache and its events; these two
  // only acknowledge the view.
  for (const char* acknowledged : {"emit_radar_data", "initialize_radar"}) {
    // The callback returns its answer directly, so there is no task to wait for.
    dispatcher.add_inline(acknowledged, [](const shell::Call&) { return shell::Answer(nlohmann::json(nullptr)); });
  }
}

}  // namespace quorvel::commands
