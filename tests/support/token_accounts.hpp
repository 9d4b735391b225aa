#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvel::testing {

// The result of getTokenAccountsByOwner (jsonParsed) for one mint: no
// account, or one holding `raw` base units of a mint of `decimals`.
inline nlohmann::json token_accounts_result(const std::optional<std::string>& raw, int decimals) {
  nlohmann::json accounts = nlohmann::json::array();
  if (raw) {
    accounts.push_back(
        {{"pubkey", "Ata1111111111111111111111111111111111111111"},
         {"account",
          {{"data", {{"parsed", {{"info", {{"tokenAmount", {{"amount", *raw}, {"decimals", decimals}}}}}}}}}}}});
  }
  return {{"context", {{"slot", 7}}}, {"value", accounts}};
}

}  // namespace quorvel::testing
