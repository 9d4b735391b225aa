#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/http_server.hpp"
#include "solana/bytes.hpp"

namespace quorvel::fakes {

// The swap API's five calls on 127.0.0.1. Each route answers from its own
// script: one answer for every call, or answers in turn (the last then
// repeats); an unscripted route answers 404. Every request is recorded.
class SwapApi {
 public:
  enum class Route { Quote, Swap, Order, Execute, Search };

  SwapApi();
  ~SwapApi();
  SwapApi(const SwapApi&) = delete;
  SwapApi& operator=(const SwapApi&) = delete;

  // "http://127.0.0.1:PORT/swap/v1" and ".../ultra/v1".
  std::string swap_v1_url() const;
  std::string ultra_url() const;

  void answer(Route route, FakeResponse response);
  void answer_in_turn(Route route, std::vector<FakeResponse> responses);

  std::vector<RecordedRequest> requests(Route route) const;
  std::size_t request_count() const;
  void clear_requests();
  // True once `count` requests of any route have arrived, false after `timeout`.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  // The first signature (Base58) of the transaction the last execute call
  // carried; empty before one came or when it cannot be read.
  std::string executed_signature() const;

  // An order answer for `taker` whose `transaction` is an unsigned version-0
  // transaction with `taker` as its fee payer and only signer; `fields`
  // replace or add members.
  static nlohmann::json order_answer(const solana::Pubkey& taker, const nlohmann::json& fields = nlohmann::json::object());
  // Base64 of that transaction: one zero signature placeholder, a message
  // with one instruction and one address-table lookup.
  static std::string unsigned_transaction(const solana::Pubkey& taker, std::uint8_t required_signatures = 1);

 private:
  struct Scripts;
  std::shared_ptr<Scripts> scripts_;
  HttpServer server_;
};

}  // namespace quorvel::fakes
