/*
 * Takes the spent and received amounts of a buy out of the execute answer, going down through
 * details and execution and telling by the returned alternative where the way ended.
 */
#include "swap/jupiter_ultra/buy_execution.hpp"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "swap/wallet_amounts.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

// A member that is absent or not a string reads as 0. A string must be digits to its end: "",
// "-1", "12x" and 18446744073709551616, one above the 64-bit maximum, give nothing.
std::optional<std::uint64_t> unsigned_text(const nlohmann::json* member) {
  const std::string_view text =
      member != nullptr && member->is_string() ? std::string_view(member->get_ref<const std::string&>()) : "0";
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::variant<BuyExecutionFigures, MissingExecution> read_buy_execution(const nlohmann::json& answer) {
  const auto details = answer.find("details");
  // On an answer that is not an object, find returns end, so that case also ends as NoDetails.
  if (details == answer.end() || !details->is_object()) return MissingExecution::NoDetails;
  const auto execution = details->find("execution");
  if (execution == details->end() || !execution->is_object()) return MissingExecution::NoExecution;
  const std::optional<std::uint64_t> spent = unsigned_text(paid_amount(*execution));
  const std::optional<std::uint64_t> received = unsigned_text(received_amount(*execution));
  if (!spent || !received) return MissingExecution::Unreadable;
  return BuyExecutionFigures{*spent, *received};
}

}  // namespace quorvel::swap::jupiter_ultra
