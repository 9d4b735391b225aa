#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/http_server.hpp"
#include "solana/bytes.hpp"

namespace quorvel::fakes {

// How the fake speaks beyond its scripts.
struct SwapApiOptions {
  // The API as it answers in 2026: Swap V2's /swap/v2/order and
  // /swap/v2/execute, and the tokens search /tokens/v2/search, answer from
  // the Order, Execute and Search scripts too.
  bool forms_2026 = false;
  // When set, a call without this x-api-key answers 401 (as the API answers
  // an unknown key), and no script is used.
  std::optional<std::string> required_key;
};

// The swap API's five calls on 127.0.0.1. Each route answers from its own
// script: one answer for every call, or answers in turn (the last then
// repeats); an unscripted route answers 404. Every request is recorded.
class SwapApi {
 public:
  enum class Route { Quote, Swap, Order, Execute, Search };

  explicit SwapApi(SwapApiOptions options = {});
  ~SwapApi();
  SwapApi(const SwapApi&) = delete;
  SwapApi& operator=(const SwapApi&) = delete;

  // "http://127.0.0.1:PORT/swap/v1", ".../ultra/v1" and (2026 forms) ".../swap/v2".
  std::string swap_v1_url() const;
  std::string ultra_url() const;
  std::string swap_v2_url() const;

  void answer(Route route, FakeResponse response);
  void answer_in_turn(Route route, std::vector<FakeResponse> responses);

  // The route's requests, on each of its paths.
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

  // The 2026 forms. A Swap V2 order for `taker`, SOL into a new token
  // (50 bps fee in SOL, `lastValidBlockHeight` a text), with that
  // transaction; `fields` replace or add members.
  static nlohmann::json order_answer_2026(const solana::Pubkey& taker,
                                          const nlohmann::json& fields = nlohmann::json::object());
  // A v1 quote as the API sends it now: no fee members in its route, `bps` null.
  static nlohmann::json quote_answer_2026(const std::string& input_mint, const std::string& output_mint,
                                          const std::string& in_amount, const std::string& out_amount);
  // A landed execute answer: the wallet paid `paid` and got `got`, the
  // route took `routed_in` and gave `routed_out`.
  static nlohmann::json execute_success_2026(const std::string& signature, const std::string& paid,
                                             const std::string& routed_in, const std::string& routed_out,
                                             const std::string& got);
  // A failed execute answer with its code (200, as the API sends most of them).
  static nlohmann::json execute_failure_2026(std::int64_t code, const std::string& error);
  // The 429 of the API's gateway, its slot freeing at `reset_unix_seconds`.
  static FakeResponse rate_limited_2026(std::int64_t reset_unix_seconds);

 private:
  struct Scripts;
  SwapApiOptions options_;
  std::shared_ptr<Scripts> scripts_;
  HttpServer server_;
};

}  // namespace quorvel::fakes
