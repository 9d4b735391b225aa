/*
 * Registers two radar commands and gives both one answer shape: the text their task ends with as a
 * JSON string, or its error as a failure.
 */
#include "commands/radar/radar_commands.hpp"

#include <memory>

#include "commands/radar/anti_spam_sync.hpp"
#include "commands/radar/radar_start.hpp"
#include "modules/events_app_emitter.hpp"

namespace quorvel::commands::radar {
namespace {

runtime::Task<shell::Answer> answer_text(runtime::Task<Result<std::string>> work) {
  auto text = co_await std::move(work);
  if (!text.ok()) co_return shell::Answer::failure(text.error());
  co_return nlohmann::json(std::move(text).value());
}

}  // namespace

void add_radar_commands(app::Dispatcher& dispatcher) {
  dispatcher.add("initialize_anti_spam_cache",
                 [](app::CommandCall) { return answer_text(anti_spam_cache().initialize()); });
  dispatcher.add("start_radar_live_updates", [](app::CommandCall call) {
    // `call` ends when this lambda returns the task, so the app handle moves into a shared emitter
    // rather than being referred to.
    return answer_text(start_radar_live_updates(std::make_shared<modules::AppHandleEmitter>(std::move(call.app))));
  });
}

}  // namespace quorvel::commands::radar
