#include "support/stand_in_sell_engine.hpp"

#include <memory>
#include <utility>

namespace quorvel::testing {

strategy::SellEngineHandle stand_in_sell_engine() {
  using Stop = runtime::OneShot<strategy::SellEngineStop>;
  auto [stop_tx, stop_rx] = Stop::make();
  runtime::JoinHandle<void> task =
      runtime::spawn([](Stop::Receiver stop) -> runtime::Task<void> { (void)co_await stop.recv(); }(std::move(stop_rx)));
  return strategy::SellEngineHandle{std::move(task), std::move(stop_tx), std::make_shared<strategy::SellEngineState>()};
}

}  // namespace quorvel::testing
