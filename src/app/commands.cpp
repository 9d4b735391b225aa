#include "app/commands.hpp"

#include "app/inline_commands.hpp"

namespace quorvel::app {

void register_commands(Dispatcher& dispatcher) { add_inline_commands(dispatcher); }

}  // namespace quorvel::app
