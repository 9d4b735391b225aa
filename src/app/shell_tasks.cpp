#include "app/shell_tasks.hpp"

#include <chrono>

#include "modules/timestamps.hpp"
#include "runtime/blocking.hpp"
#include "runtime/interval.hpp"

namespace quorvel::app {

runtime::Task<void> activity_heartbeat_loop() {
  runtime::Interval every(std::chrono::seconds(60), runtime::MissedTicks::Burst);
  for (;;) {
    co_await every.tick();
    const Status written = co_await runtime::spawn_blocking([] { return modules::update_last_activity(); });
    (void)written;
  }
}

}  // namespace quorvel::app
