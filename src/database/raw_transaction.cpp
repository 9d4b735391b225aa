/*
 * Holds what can be said of a single transaction record without the database: its JSON form,
 * whether its figures survive storage, a hash to tell it by, and whether it is a buy or a sell.
 * The functions keep no state apart from the JSON form, which is built once and then shared.
 */
#include "database/raw_transaction.hpp"

#include <cmath>
#include <functional>

#include "utils/json/record.hpp"

namespace quorvel::database {

namespace json = utils::json;

namespace {

// The form is a function-local static: it is built on the first call, and C++ makes that first
// call thread-safe. The order of the entries is the order of the keys in the output, so a new
// field goes where its key should appear.
const auto& transaction_form() {
  using T = RawTransaction;
  using json::optional;
  using json::required;
  static const auto form = json::record<T>("RawTransaction",
                                           required("signature", &T::signature),
                                           required("mint", &T::mint),
                                           required("trader_public_key", &T::trader_public_key),
                                           required("tx_type", &T::tx_type),
                                           required("token_amount", &T::token_amount),
                                           required("sol_amount", &T::sol_amount),
                                           required("v_tokens_in_bonding_curve", &T::v_tokens_in_bonding_curve),
                                           required("v_sol_in_bonding_curve", &T::v_sol_in_bonding_curve),
                                           required("price", &T::price),
                                           required("market_cap_sol", &T::market_cap_sol),
                                           required("pool", &T::pool),
                                           required("timestamp", &T::timestamp),
                                           optional("inserted_at", &T::inserted_at),
                                           optional("block", &T::block),
                                           required("token_amount_formatted", &T::token_amount_formatted),
                                           required("sol_amount_formatted", &T::sol_amount_formatted),
                                           required("price_formatted", &T::price_formatted),
                                           required("time_formatted", &T::time_formatted),
                                           optional("price_change_total", &T::price_change_total),
                                           optional("volume_24h", &T::volume_24h),
                                           required("timestamp_ms", &T::timestamp_ms),
                                           optional("comprehensive_score", &T::comprehensive_score),
                                           optional("rsi_value", &T::rsi_value));
  return form;
}

}  // namespace

void write_json(json::Writer& w, const RawTransaction& transaction) { transaction_form().write(w, transaction); }

// Checks the six plain figures; the optional ones are not looked at. SQLite stores a NaN as NULL,
// so a NaN would not come back as a number.
bool figures_read_back_unchanged(const RawTransaction& t) {
  for (const double x : {t.token_amount, t.sol_amount, t.v_tokens_in_bonding_curve, t.v_sol_in_bonding_curve, t.price,
                         t.market_cap_sol}) {
    // -0.0 compares equal to 0.0, so only the sign bit tells them apart.
    if (!std::isfinite(x) || (x == 0.0 && std::signbit(x))) return false;
  }
  return true;
}

// `std::hash` promises equal results only within one run of the program, so the value must not be
// stored or sent elsewhere.
std::uint64_t signature_hash(const std::string& signature) { return std::hash<std::string>{}(signature); }

// The comparison is case-sensitive, like the 'buy' and 'sell' literals in the SQL queries; a
// change of spelling has to be made in both places.
bool is_trade(const RawTransaction& transaction) {
  return transaction.tx_type == "buy" || transaction.tx_type == "sell";
}

// Copies no records. The pointers hold only while the caller's storage stays in place, so a vector
// behind the span must not grow or be destroyed before the answer is used.
std::vector<const RawTransaction*> filter_buy_sell_transactions(std::span<const RawTransaction> transactions) {
  std::vector<const RawTransaction*> kept;
  for (const auto& t : transactions) {
    if (is_trade(t)) kept.push_back(&t);
  }
  return kept;
}

}  // namespace quorvel::database
