#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::testing {

// One token balance entry of a jsonParsed transaction, of a mint of 6
// decimals; a null amount is an empty account.
struct TokenEntry {
  std::string mint;
  std::string owner;
  nlohmann::json ui_amount;
};

// A confirmed swap as getTransaction answers it (jsonParsed). Account 0 is
// a pool's vault unless `keys` says otherwise.
struct ChainTx {
  std::string signature = "BuySig1";
  std::vector<std::string> keys;
  std::vector<nlohmann::json> pre_balances;
  std::vector<nlohmann::json> post_balances;
  std::vector<TokenEntry> pre_tokens;
  std::vector<TokenEntry> post_tokens;
  std::optional<nlohmann::json> fee = nlohmann::json(5000);
  nlohmann::json err;

  static std::string base_units(const nlohmann::json& ui_amount) {
    return ui_amount.is_number() ? std::to_string(std::llround(ui_amount.get<double>() * 1e6)) : "0";
  }

  nlohmann::json to_json() const {
    using nlohmann::json;
    const auto entries = [](const std::vector<TokenEntry>& list) {
      json out = json::array();
      for (std::size_t i = 0; i < list.size(); ++i) {
        out.push_back({{"accountIndex", i + 3},
                       {"mint", list[i].mint},
                       {"owner", list[i].owner},
                       {"uiTokenAmount",
                        {{"amount", base_units(list[i].ui_amount)}, {"uiAmount", list[i].ui_amount}, {"decimals", 6}}}});
      }
      return out;
    };
    json account_keys = json::array();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      account_keys.push_back({{"pubkey", keys[i]}, {"signer", i == 1}, {"writable", true}, {"source", "transaction"}});
    }
    json meta = {{"err", err},
                 {"preBalances", pre_balances},
                 {"postBalances", post_balances},
                 {"preTokenBalances", entries(pre_tokens)},
                 {"postTokenBalances", entries(post_tokens)}};
    if (fee) meta["fee"] = *fee;
    return {{"blockTime", 1700000000},
            {"slot", 123456},
            {"meta", meta},
            {"transaction", {{"signatures", json::array({signature})}, {"message", {{"accountKeys", account_keys}}}}}};
  }
};

}  // namespace quorvel::testing
