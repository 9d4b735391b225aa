#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "swap/close_claim.hpp"
#include "trading/own_tx_detector/close_sales.hpp"
#include "trading/sell/sale_context.hpp"
#include "trading/sell/unrecorded_sales.hpp"

namespace quorvel::trading {

// What a sell engine's real sale of its trade holds while it sells: the
// trade's close claim, so that no manual close sells the same tokens, and
// its place in the own-sell detector's register, so that the wallet's
// report of the sale is left to the engine rather than matched to another
// trade of the token.
class EngineSaleHold {
 public:
  // The hold; none (logged under `tag`) while a manual close holds the trade,
  // or when the trade, read again under the claim, is no longer open or has
  // a sale of its engine waiting for its record.
  static runtime::Task<runtime::Result<std::optional<EngineSaleHold>>> take(const SaleContext& sale, std::string mint,
                                                                    std::string_view tag);

  // The swap's answer: its signature is remembered after the hold ends, as
  // the stream may report the sale later. A sale with a signature went
  // through: it marks the trade until the engine drops the mark with its
  // record.
  [[nodiscard]] std::optional<UnrecordedSale> record(const nlohmann::json& sold) const;

 private:
  EngineSaleHold(swap::CloseClaim claim, std::unique_ptr<trading::own_tx_detector::CloseSale> registered,
                 std::string trade_id)
      : claim_(std::move(claim)), registered_(std::move(registered)), trade_id_(std::move(trade_id)) {}

  swap::CloseClaim claim_;
  std::unique_ptr<trading::own_tx_detector::CloseSale> registered_;
  std::string trade_id_;
};

// The trade's close claim for recording a sale its engine made on an earlier
// tick; none (logged under `tag`) while a manual close holds the trade. Such
// a close looks for the sale's mark only after its own read of the trade, so
// a record that dropped the mark in between would leave it selling the same
// tokens from the stale read.
std::optional<swap::CloseClaim> claim_to_settle(const std::string& trade_id, std::string_view tag);

}  // namespace quorvel::trading
