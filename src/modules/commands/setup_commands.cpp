#include "modules/commands/setup_commands.hpp"

#include "modules/commands/setup.hpp"
#include "runtime/blocking.hpp"

namespace quorvel::modules::commands {
namespace {

template <class T>
shell::Answer answer(Result<T> result) {
  if (!result.ok()) return shell::Answer::failure(result.error());
  return nlohmann::json(std::move(result).value());
}

template <class R>
runtime::Task<shell::Answer> answer_when_done(runtime::Task<R> work) {
  auto result = co_await std::move(work);
  co_return answer(std::move(result));
}

// The bodies touch files and the database, so they run on the blocking pool.
template <class F>
runtime::Task<shell::Answer> answer_from_blocking(F body) {
  return answer_when_done(runtime::spawn_blocking(std::move(body)));
}

runtime::Task<shell::Answer> answer_now(shell::Answer ready) { co_return ready; }

}  // namespace

void add_setup_commands(app::Dispatcher& dispatcher) {
  dispatcher.add("check_setup_needed",
                 [](app::CommandCall) { return answer_from_blocking([] { return check_setup_needed(); }); });
  dispatcher.add("get_config_directory_path",
                 [](app::CommandCall) { return answer_from_blocking([] { return get_config_directory_path(); }); });
  // Not a coroutine: the closure for the blocking pool is built outside any
  // coroutine frame (the runtime's closure style).
  dispatcher.add("setup_application", [](app::CommandCall call) -> runtime::Task<shell::Answer> {
    auto config = call.arguments().required_with<SetupConfig>("config", SetupConfig::from_value);
    if (!config.ok()) return answer_now(shell::Answer::failure(config.error()));
    return answer_from_blocking([setup = std::move(config).value()] { return setup_application(setup); });
  });
}

}  // namespace quorvel::modules::commands
