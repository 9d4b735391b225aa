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

// The bodies touch files and the database, so they run on the blocking pool.
template <class F>
runtime::Task<shell::Answer> answer_from_blocking(F body) {
  auto result = co_await runtime::spawn_blocking(std::move(body));
  co_return answer(std::move(result));
}

}  // namespace

void add_setup_commands(app::Dispatcher& dispatcher) {
  dispatcher.add("check_setup_needed",
                 [](app::CommandCall) { return answer_from_blocking([] { return check_setup_needed(); }); });
  dispatcher.add("get_config_directory_path",
                 [](app::CommandCall) { return answer_from_blocking([] { return get_config_directory_path(); }); });
  dispatcher.add("setup_application", [](app::CommandCall call) -> runtime::Task<shell::Answer> {
    auto config = call.arguments().required_with<SetupConfig>("config", SetupConfig::from_value);
    if (!config.ok()) co_return shell::Answer::failure(config.error());
    co_return co_await answer_from_blocking(
        [config = std::move(config).value()] { return setup_application(config); });
  });
}

}  // namespace quorvel::modules::commands
