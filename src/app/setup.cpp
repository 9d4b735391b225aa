#include "app/setup.hpp"

#include <memory>

#include "app/initialization.hpp"
#include "app_access/app_handle_cell.hpp"
#include "commands/post_setup.hpp"
#include "events/event_emitter.hpp"
#include "events/events_app_emitter.hpp"
#include "notifications/notifier_module.hpp"
#include "notifications/telegram/telegram_cell.hpp"
#include "runtime/spawn.hpp"

namespace quorvel::app {

runtime::Status setup_app(shell::AppHandle& app) {
  app_access::set_app_handle(app);
  events::set_event_emitter(std::make_shared<const events::AppHandleEmitter>(app));
  notifications::set_notifier_module(notifications::telegram::telegram_notifier_module());
  // A first-run setup builds the application object from the new settings;
  // its failure is dropped, as the setup has already answered.
  commands::set_post_setup_initializer(run_post_setup_initialization);
  runtime::spawn(run_app_initialization(app));
  return {};
}

}  // namespace quorvel::app
