#include "commands/post_setup.hpp"

#include "runtime/spawn.hpp"
#include "utils/cells.hpp"

namespace quorvel::commands {
namespace {

constinit utils::SharedCell<PostSetupInitializer> g_initializer;

// The callable is a parameter, so the coroutine frame owns it while it runs.
runtime::Task<void> run_initializer(PostSetupInitializer work) { co_await work(); }

}  // namespace

void set_post_setup_initializer(PostSetupInitializer initializer) { g_initializer.set(std::move(initializer)); }

bool start_post_setup_initialization() {
  auto initializer = g_initializer.get();
  if (!initializer || !*initializer) return false;
  runtime::spawn(run_initializer(std::move(*initializer)));
  return true;
}

}  // namespace quorvel::commands
