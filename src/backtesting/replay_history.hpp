#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel::backtesting {

// One stored stream trade as the backtester reads it.
struct ReplayTransaction {
  std::string signature;
  std::string mint;
  std::string trader_public_key;
  std::string tx_type;  // "buy", "sell" or another word
  double token_amount = 0.0;
  double sol_amount = 0.0;
  double v_tokens_in_bonding_curve = 0.0;
  double v_sol_in_bonding_curve = 0.0;
  double price = 0.0;
  double market_cap_sol = 0.0;
  std::string pool;
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
  std::optional<double> comprehensive_score;
  std::optional<std::int64_t> block;

  bool operator==(const ReplayTransaction&) const = default;
};

// A ReplayTransaction whose texts point elsewhere (a row being read).
struct ReplayRow {
  std::string_view signature;
  std::string_view mint;
  std::string_view trader_public_key;
  std::string_view tx_type;
  double token_amount = 0.0;
  double sol_amount = 0.0;
  double v_tokens_in_bonding_curve = 0.0;
  double v_sol_in_bonding_curve = 0.0;
  double price = 0.0;
  double market_cap_sol = 0.0;
  std::string_view pool;
  std::int64_t timestamp = 0;
  std::optional<double> comprehensive_score;
  std::optional<std::int64_t> block;
};

// Texts stored once each, numbered in the order first seen.
class TextPool {
 public:
  std::uint32_t intern(std::string_view text);
  const std::string& text(std::uint32_t id) const { return texts_[id]; }
  std::size_t size() const { return texts_.size(); }

 private:
  std::deque<std::string> texts_;  // a deque keeps each text in place, so the keys stay valid
  std::unordered_map<std::string_view, std::uint32_t> ids_;
};

enum class TxKind : std::uint8_t { Other, Buy, Sell };

// The loaded history in load order (time order), one column per field:
// mints, wallets, kinds and pools interned, signatures in one buffer, so a
// row costs a few words rather than a JSON object of fourteen members.
class ReplayHistory {
 public:
  void reserve(std::size_t rows);
  void push_back(const ReplayRow& row);
  void push_back(const ReplayTransaction& transaction);

  std::size_t size() const { return timestamp_.size(); }
  bool empty() const { return timestamp_.empty(); }
  ReplayTransaction transaction(std::size_t i) const;

  // Columns, by row.
  std::uint32_t mint_id(std::size_t i) const { return mint_[i]; }
  std::uint32_t trader_id(std::size_t i) const { return trader_[i]; }
  TxKind kind(std::size_t i) const { return kind_of_type_[tx_type_[i]]; }
  double sol_amount(std::size_t i) const { return sol_amount_[i]; }
  double v_sol_in_bonding_curve(std::size_t i) const { return v_sol_[i]; }
  double price(std::size_t i) const { return price_[i]; }
  double market_cap_sol(std::size_t i) const { return market_cap_sol_[i]; }
  std::int64_t timestamp(std::size_t i) const { return timestamp_[i]; }
  std::optional<double> comprehensive_score(std::size_t i) const;

  const std::string& mint_text(std::uint32_t id) const { return mints_.text(id); }
  std::size_t mint_count() const { return mints_.size(); }
  std::size_t wallet_count() const { return wallets_.size(); }

 private:
  static constexpr std::uint8_t kHasScore = 1;
  static constexpr std::uint8_t kHasBlock = 2;

  TextPool mints_;
  TextPool wallets_;
  TextPool tx_types_;
  TextPool pools_;
  std::vector<TxKind> kind_of_type_;  // by tx_type id

  std::string signatures_;
  std::vector<std::uint64_t> signature_end_;
  std::vector<std::uint32_t> mint_;
  std::vector<std::uint32_t> trader_;
  std::vector<std::uint32_t> tx_type_;
  std::vector<std::uint32_t> pool_;
  std::vector<double> token_amount_;
  std::vector<double> sol_amount_;
  std::vector<double> v_tokens_;
  std::vector<double> v_sol_;
  std::vector<double> price_;
  std::vector<double> market_cap_sol_;
  std::vector<std::int64_t> timestamp_;
  std::vector<double> score_;
  std::vector<std::int64_t> block_;
  std::vector<std::uint8_t> present_;
};

}  // namespace quorvel::backtesting
