/*
 * Builds a sell engine handle around a coroutine that does nothing but wait on a one-shot stop
 * channel, whose sending end goes into the handle.
 */
#include "support/stand_in_sell_engine.hpp"

#include <memory>
#include <utility>

namespace quorvel::testing {

trading::SellEngineHandle stand_in_sell_engine() {
  using Stop = runtime::OneShot<trading::SellEngineStop>;
  auto [stop_tx, stop_rx] = Stop::make();
  // The receiver is a parameter, not a capture: the coroutine frame keeps its parameters, while
  // captures would die with the temporary lambda.
  runtime::JoinHandle<void> task =
      runtime::spawn([](Stop::Receiver stop) -> runtime::Task<void> { (void)co_await stop.recv(); }(std::move(stop_rx)));
  return trading::SellEngineHandle{std::move(task), std::move(stop_tx), std::make_shared<trading::SellEngineState>()};
}

}  // namespace quorvel::testing
