/*
 * Pins the exact JSON text that to_text makes of strings, records and rows. Quotes, backslashes
 * and line breaks are escaped, other Unicode text passes through unchanged, and lists keep their
 * order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/balance_records.hpp"
#include "records/trade_record.hpp"
#include "utils/json/convert.hpp"

// Commands answer a text, a list of records or a list of rows through the
// JSON text writer.
namespace quorvel::commands {
namespace {

TEST(AnswerText, MessagesAreJsonStrings) {
  struct Case {
    std::string message;
    const char* answer;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"Trade closed", R"("Trade closed")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\data)", R"("C:\\data")"},
      {"line\nbreak", R"("line\nbreak")"},
      {"Prêt 🚀", "\"Prêt 🚀\""},
  };
  for (const auto& c : cases) EXPECT_EQ(utils::json::to_text(c.message), c.answer) << c.message;
}

TEST(AnswerText, ListsAreArraysInListOrder) {
  EXPECT_EQ(utils::json::to_text(std::vector<records::TradeRecord>{}), "[]");
  EXPECT_EQ(utils::json::to_text(std::vector<std::string>{"rsi", "bollinger"}), R"(["rsi","bollinger"])");

  records::OpenTradeDetail first;
  first.trade_id = "trade_1";
  records::OpenTradeDetail second;
  second.trade_id = "trade_2";
  // Two records show the separator and the order; the checks stop after trade_id, so the remaining
  // fields may change without breaking them.
  const std::string details = utils::json::to_text(std::vector<records::OpenTradeDetail>{first, second});
  EXPECT_EQ(details.find(R"([{"trade_id":"trade_1",)"), 0u) << details;
  EXPECT_NE(details.find(R"(},{"trade_id":"trade_2",)"), std::string::npos) << details;

  // The keys are given as symbol, amount, id but come out alphabetically, because nlohmann::json
  // keeps object keys sorted.
  const std::vector<nlohmann::json> rows = {{{"symbol", "AAA"}, {"amount", 1.5}, {"id", 3}}};
  EXPECT_EQ(utils::json::to_text(rows), R"([{"amount":1.5,"id":3,"symbol":"AAA"}])");
}

}  // namespace
}  // namespace quorvel::commands
