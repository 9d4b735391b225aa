/*
 * Turns the balance records into JSON and reads a wallet row back from it. Each record type has
 * one form, a table that ties JSON keys to struct members, and its write_json overload hands the
 * record to that form. Reading exists for WalletBalance alone and does not use the form: it
 * fetches each key by hand and falls back to the struct's defaults. The forms hold no record data,
 * so they are shared by all calls.
 */
#include "records/balance_records.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::records {

namespace json = utils::json;

namespace {

// The texts are spelled out apart from the enumerators, so renaming an enumerator leaves the JSON
// unchanged. A new fee type needs its own pair here and a larger count than 3.
const json::EnumForm<FeeType, 3> kFeeTypes(
    {{{"Exchange", FeeType::Exchange}, {"Network", FeeType::Network}, {"Slippage", FeeType::Slippage}}});

// The form is a function-local static: it is built on the first call, which the language makes
// safe across threads, and later calls return the same object. The other form functions work the
// same way.
const auto& wallet_form() {
  using B = WalletBalance;
  // WalletBalance::from_json_value looks up these same seven keys by hand, so a key changed here
  // must change there too, or a written wallet would read back with that field at its default.
  static const auto form = json::record<B>("WalletBalance",
                                           json::required("wallet_id", &B::wallet_id),
                                           json::required("mode", &B::mode),
                                           json::required("available_lamports", &B::available_lamports),
                                           json::required("locked_lamports", &B::locked_lamports),
                                           json::required("total_lamports", &B::total_lamports),
                                           json::required("last_updated", &B::last_updated),
                                           json::optional("last_rpc_sync", &B::last_rpc_sync));
  return form;
}

const auto& fee_entry_form() {
  using E = FeeLogEntry;
  // The amount stays decimal text, so a lamport sum is not rounded as it could be in a double,
  // which is exact for whole numbers only up to 2^53.
  static const auto form = json::record<E>("FeeLogEntry",
                                           json::required("fee_type", &E::fee_type),
                                           json::required("amount_lamports", &E::amount_lamports),
                                           json::required("description", &E::description));
  return form;
}

const auto& stats_form() {
  using S = BalanceStats;
  // The totals and the breakdown are written as stored; nothing here checks that the entries of
  // fee_breakdown add up to total_fees_lamports.
  static const auto form = json::record<S>("BalanceStats",
                                           json::required("total_pnl_lamports", &S::total_pnl_lamports),
                                           json::required("realized_pnl_lamports", &S::realized_pnl_lamports),
                                           json::required("unrealized_pnl_lamports", &S::unrealized_pnl_lamports),
                                           json::required("total_fees_lamports", &S::total_fees_lamports),
                                           json::required("fee_breakdown", &S::fee_breakdown));
  return form;
}

const auto& open_trade_form() {
  using D = OpenTradeDetail;
  // Amounts here are doubles in SOL, unlike the lamport text of WalletBalance, so the two must not
  // be mixed without a conversion.
  static const auto form = json::record<D>("OpenTradeDetail",
                                           json::required("trade_id", &D::trade_id),
                                           json::required("mint", &D::mint),
                                           json::required("symbol", &D::symbol),
                                           json::required("amount_sol", &D::amount_sol),
                                           json::required("buy_price", &D::buy_price),
                                           json::required("current_price", &D::current_price),
                                           json::required("unrealized_pnl_sol", &D::unrealized_pnl_sol),
                                           json::required("unrealized_pnl_pct", &D::unrealized_pnl_pct),
                                           json::required("estimated_fee_sol", &D::estimated_fee_sol),
                                           json::required("duration_minutes", &D::duration_minutes));
  return form;
}

const auto& snapshot_form() {
  using S = BalanceSnapshot;
  // JSON has no literal for infinity, which is why the best and worst results of a snapshot
  // without closed trades cannot appear as numbers. The counts, win rate and average are copied
  // from the record, not worked out from open_trades_details.
  static const auto form = json::record<S>("BalanceSnapshot",
                                           json::required("available_sol", &S::available_sol),
                                           json::required("locked_sol", &S::locked_sol),
                                           json::required("total_sol", &S::total_sol),
                                           json::required("realized_pnl_sol", &S::realized_pnl_sol),
                                           json::required("unrealized_pnl_sol", &S::unrealized_pnl_sol),
                                           json::required("total_pnl_sol", &S::total_pnl_sol),
                                           json::required("total_fees_sol", &S::total_fees_sol),
                                           json::required("estimated_fees_sol", &S::estimated_fees_sol),
                                           json::required("total_trades", &S::total_trades),
                                           json::required("open_trades", &S::open_trades),
                                           json::required("closed_trades", &S::closed_trades),
                                           json::required("winning_trades", &S::winning_trades),
                                           json::required("losing_trades", &S::losing_trades),
                                           json::required("win_rate", &S::win_rate),
                                           json::required("best_trade_pnl", &S::best_trade_pnl),
                                           json::required("worst_trade_pnl", &S::worst_trade_pnl),
                                           json::required("avg_trade_pnl", &S::avg_trade_pnl),
                                           json::required("open_trades_details", &S::open_trades_details),
                                           json::required("timestamp", &S::timestamp),
                                           json::required("update_reason", &S::update_reason),
                                           json::required("trading_mode", &S::trading_mode));
  return form;
}

// Leaves `out` untouched when the key is missing or holds another kind, so the caller's default
// stands: a row with the number 5 under "available_lamports" keeps "0".
void take_string(const nlohmann::json& row, const char* key, std::string& out) {
  const auto it = row.find(key);
  if (it != row.end() && it->is_string()) out = it->get<std::string>();
}

// A JSON integer within the signed 64-bit range, or none.
std::optional<std::int64_t> signed_integer(const nlohmann::json& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end()) return std::nullopt;
  // nlohmann's is_number_integer is also true for unsigned values, so these are kept out here and
  // go through the range check below. Parsed text gives -5 as signed and 5 as unsigned.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    // Without this test the cast would turn large values negative: 9223372036854775807 passes,
    // while 9223372036854775808 gives none. Fractions and numbers held as strings also end as
    // none.
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(value);
    }
  }
  return std::nullopt;
}

}  // namespace

void write_json(json::Writer& w, const WalletBalance& balance) { wallet_form().write(w, balance); }
void write_json(json::Writer& w, FeeType type) { kFeeTypes.write(w, type); }
void write_json(json::Writer& w, const FeeLogEntry& entry) { fee_entry_form().write(w, entry); }
void write_json(json::Writer& w, const BalanceStats& stats) { stats_form().write(w, stats); }
void write_json(json::Writer& w, const OpenTradeDetail& detail) { open_trade_form().write(w, detail); }
void write_json(json::Writer& w, const BalanceSnapshot& snapshot) { snapshot_form().write(w, snapshot); }

// Starts from a default wallet and overwrites only what the row supplies in the right kind. The
// mode is not checked against the two known texts, nor the total against the available and locked
// amounts.
WalletBalance WalletBalance::from_json_value(const nlohmann::json& row) {
  WalletBalance b;
  if (!row.is_object()) return b;
  take_string(row, "wallet_id", b.wallet_id);
  take_string(row, "mode", b.mode);
  take_string(row, "available_lamports", b.available_lamports);
  take_string(row, "locked_lamports", b.locked_lamports);
  take_string(row, "total_lamports", b.total_lamports);
  // A missing update time becomes 0, whereas a missing last_rpc_sync stays none, so a wallet never
  // reconciled differs from one stamped 0.
  b.last_updated = signed_integer(row, "last_updated").value_or(0);
  b.last_rpc_sync = signed_integer(row, "last_rpc_sync");
  return b;
}

nlohmann::json WalletBalance::to_value() const { return json::to_value(*this); }
std::string FeeLogEntry::to_json() const { return json::to_text(*this); }
nlohmann::json FeeLogEntry::to_value() const { return json::to_value(*this); }
std::string BalanceStats::to_json() const { return json::to_text(*this); }
nlohmann::json BalanceStats::to_value() const { return json::to_value(*this); }
std::string OpenTradeDetail::to_json() const { return json::to_text(*this); }
nlohmann::json OpenTradeDetail::to_value() const { return json::to_value(*this); }
std::string BalanceSnapshot::to_json() const { return json::to_text(*this); }
nlohmann::json BalanceSnapshot::to_value() const { return json::to_value(*this); }

}  // namespace quorvel::records
