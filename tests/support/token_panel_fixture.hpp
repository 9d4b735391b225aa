/*
 * Puts the token panel commands on a dispatcher of the fixture's own, so that a test can fill the
 * pool's tables by SQL, call a command by name and read its answer as JSON or as text. The
 * optimizer state goes to the commands at construction and stays within the test's reach. Ages of
 * stored rows count back from the base fixture's clock value.
 */
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "backtesting/optimizer_state.hpp"
#include "commands/dispatcher.hpp"
#include "commands/token_panel_commands.hpp"
#include "radar_pool_fixture.hpp"
#include "support/command_call.hpp"
#include "support/recording_emitter.hpp"

namespace quorvel::radar::testing {

// The token panel's commands over the radar's real pool, called as a page
// calls them, with an emitter for the bodies that take one.
class TokenPanelTest : public RadarPoolTest {
 protected:
  // Member initializers run before this body, so the dispatcher and the optimizer state exist here
  // although they are declared at the end of the class.
  TokenPanelTest() { commands::add_token_panel_commands(dispatcher_, optimizer_); }

  nlohmann::json call(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    return ::quorvel::testing::call_command(dispatcher_, command, std::move(args));
  }
  std::string text(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    return ::quorvel::testing::answer_text(dispatcher_, command, std::move(args));
  }

  // `count` tokens "Mint0".. each with one stored trade `age_ms` old (and a
  // metadata row when `with_metadata`), in one transaction.
  void store_tokens(int count, std::int64_t age_ms, bool with_metadata = false) {
    // Counts from 0 to count - 1: a count of 3 gives Mint0, Mint1 and Mint2. The row for 0 comes
    // without a test, so the count must be at least 1.
    const std::string numbers = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                std::to_string(count - 1) + ") ";
    std::string statements = "BEGIN;" + numbers +
                             "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, "
                             "sol_amount, v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, "
                             "pool, timestamp) SELECT 'Sig' || i, 'Mint' || i, 'Trader', 'buy', 1, 1, 1, 1, 1, 1, "
                             "'pump', " +
                             std::to_string(now_ - age_ms) + " FROM n;";
    // A WITH clause lasts for one statement only, so the second INSERT needs the number list
    // again.
    if (with_metadata) {
      statements += numbers +
                    "INSERT INTO tokens_metadata (mint, name, symbol, uri, fetched_at) SELECT 'Mint' || i, 'Name', "
                    "'SYM', 'https://example.invalid', " +
                    std::to_string(now_) + " FROM n;";
    }
    sql(statements + "COMMIT;");
  }

  std::shared_ptr<backtesting::OptimizerState> optimizer_ = std::make_shared<backtesting::OptimizerState>();
  commands::Dispatcher dispatcher_{commands::spawn_on_runtime};
  std::shared_ptr<::quorvel::testing::RecordingEmitter> events_ =
      std::make_shared<::quorvel::testing::RecordingEmitter>();
};

}  // namespace quorvel::radar::testing
