// The records read from outside through the JSON toolkit. The first line
// names the record, the rest is its JSON text. A record read and written
// again must read back equal, and a text reader must take nothing but one
// JSON value.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/setup_config.hpp"
#include "config/strategy_config.hpp"
#include "config/trading_config.hpp"
#include "fuzz_check.hpp"
#include "indicators/candle.hpp"
#include "records/trade_record.hpp"
#include "records/trade_step.hpp"
#include "swap/jupiter/quote.hpp"
#include "swap/jupiter/swap_response.hpp"
#include "swap/jupiter_ultra/execute_response.hpp"
#include "swap/jupiter_ultra/order_response.hpp"
#include "utils/json/convert.hpp"
#include "wallet/encryption_simple.hpp"

using namespace quorvel;
using quorvel::runtime::Result;
namespace json = utils::json;

namespace {

using Reader = std::function<void(std::string_view)>;

template <class T>
void read_back_equal(const Result<T>& again, const T& first) {
  fuzz::check(again.ok(), "a written record reads back");
  fuzz::check(*again == first, "a written record reads back equal");
}

// Records the program reads from JSON text (answers, stored texts).
template <class T>
Reader from_text(Result<T> (*read)(std::string_view)) {
  return [read](std::string_view text) {
    const Result<T> first = read(text);
    if (!first.ok()) return;
    fuzz::check(nlohmann::json::accept(text), "a text reader takes nothing but one JSON value");
    read_back_equal(read(json::to_text(*first)), *first);
  };
}

// A text reader whose record the program never writes back.
template <class T>
Reader from_text_only(Result<T> (*read)(std::string_view)) {
  return [read](std::string_view text) {
    if (read(text).ok()) fuzz::check(nlohmann::json::accept(text), "a text reader takes nothing but one JSON value");
  };
}

// Records the program reads from a parsed value (command arguments, settings).
template <class T>
Reader from_value(Result<T> (*read)(const nlohmann::json&)) {
  return [read](std::string_view text) {
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return;
    const Result<T> first = read(value);
    if (first.ok()) read_back_equal(read(nlohmann::json::parse(json::to_text(*first))), *first);
  };
}

// A value reader whose record the program never writes back.
template <class T>
Reader from_value_only(Result<T> (*read)(const nlohmann::json&)) {
  return [read](std::string_view text) {
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_discarded()) (void)read(value);
  };
}

Result<wallet::EncryptedPrivateKey> stored_key(std::string_view text) {
  return json::from_text<wallet::EncryptedPrivateKey>(text);
}

const std::map<std::string, Reader, std::less<>>& readers() {
  static const std::map<std::string, Reader, std::less<>> table = {
      {"trade_record", from_value(&records::TradeRecord::deserialize)},
      {"trade_step", from_text(&records::TradeStep::deserialize_text)},
      {"trade_steps", from_text(&records::TradeStep::deserialize_list)},
      {"setup_config", from_value_only(&config::SetupConfig::from_value)},
      {"take_profit_step", from_text(&config::TakeProfitStep::from_json)},
      {"take_profit_config", from_text(&config::TakeProfitConfig::from_json)},
      {"trading_fees", from_value(&config::TradingFees::from_value)},
      {"global_trading_config", from_value(&config::GlobalTradingConfig::from_value)},
      {"strategy_config", from_value(&config::StrategyConfig::from_value)},
      {"candle", from_text(&indicators::Candle::from_text)},
      {"encrypted_key", from_text(&stored_key)},
      {"jupiter_quote", from_text(&swap::jupiter::JupiterQuote::deserialize)},
      {"jupiter_swap", from_text_only(&swap::jupiter::JupiterSwapResponse::deserialize)},
      {"ultra_order", from_text(&swap::jupiter_ultra::JupiterOrderResponse::deserialize)},
      {"ultra_execute", from_text(&swap::jupiter_ultra::JupiterExecuteResponse::deserialize)},
  };
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line_end = input.find('\n');
  if (line_end == std::string_view::npos) return 0;
  const auto reader = readers().find(input.substr(0, line_end));
  if (reader == readers().end()) return 0;
  reader->second(input.substr(line_end + 1));
  return 0;
}
