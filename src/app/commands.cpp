#include "app/commands.hpp"

#include "app/inline_commands.hpp"
#include "modules/commands/setup_commands.hpp"

namespace quorvel::app {

void register_commands(Dispatcher& dispatcher) {
  add_inline_commands(dispatcher);
  modules::commands::add_setup_commands(dispatcher);
}

}  // namespace quorvel::app
