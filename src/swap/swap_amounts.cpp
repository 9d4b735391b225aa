/*
 * Converts between token amounts and base units and limits slippage for swap requests. Both amount
 * conversions scale by power_of_ten, one multiplying and the other dividing. Unusable input is an
 * error in amount_to_base_units, while parse_output_amount logs a warning and ends at 0.
 */
#include "swap/swap_amounts.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "log/log.hpp"
#include "utils/parse_number.hpp"
#include "utils/plain_number.hpp"
#include "utils/saturating.hpp"
#include "utils/text.hpp"

namespace quorvel::swap {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::trading::dynamic_fees"};

// __extension__ keeps pedantic builds from warning about this non-standard type.
__extension__ typedef unsigned __int128 u128;

constexpr std::uint16_t kMaxSlippageBps = 10'000;
constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr int kExactPowersOfTen = 38;  // 10^38 is the largest in 128 bits

// 10^decimals: exact in 128 bits as far as it fits, then scaled on in
// floating point, since a token's decimals come from outside.
double power_of_ten(std::uint8_t decimals) {
  u128 exact = 1;
  int i = 0;
  for (; i < decimals && i < kExactPowersOfTen; ++i) exact *= 10;
  double factor = static_cast<double>(exact);
  for (; i < decimals; ++i) factor *= 10.0;
  return factor;
}

// An optional "+", then digits, within 128 bits.
runtime::Result<u128> parse_u128(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return runtime::Result<u128>::failure("cannot parse integer from empty string");
  u128 value = 0;
  constexpr u128 kMax = ~u128{0};
  for (const char c : text) {
    if (c < '0' || c > '9') return runtime::Result<u128>::failure("invalid digit found in string");
    const auto digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap unnoticed.
    if (value > (kMax - digit) / 10) return runtime::Result<u128>::failure("number too large to fit in target type");
    value = value * 10 + digit;
  }
  return value;
}

double parse_plain_number(std::string_view text) {
  const std::optional<double> number = utils::parse_f64(text);
  if (number) return *number;
  kLog.warn("⚠️ [JUPITER-SIM] Failed to parse float amount '{}' ({}), returning 0", text, "invalid float literal");
  return 0.0;
}

}  // namespace

std::uint16_t clamp_slippage_bps(std::uint32_t slippage_bps) {
  // The range must be checked before narrowing: 70000 cut to 16 bits would become 4464. Both
  // branches return the same limit and differ in the warning alone.
  if (slippage_bps > std::numeric_limits<std::uint16_t>::max()) {
    kLog.warn("⚠️ [JUPITER-SIM] Slippage BPS {} exceeds u16 max, clamping to 10000", slippage_bps);
    return kMaxSlippageBps;
  }
  if (slippage_bps > kMaxSlippageBps) {
    kLog.warn("⚠️ [JUPITER-SIM] Slippage BPS {} exceeds 100%, clamping to 10000", slippage_bps);
    return kMaxSlippageBps;
  }
  return static_cast<std::uint16_t>(slippage_bps);
}

runtime::Result<std::uint64_t> amount_to_base_units(double amount, std::uint8_t decimals) {
  // The sign bit also rejects -0.0, which a comparison with 0 would let pass.
  if (std::signbit(amount)) return runtime::Result<std::uint64_t>::failure("Amount cannot be negative");
  // 1.5 tokens with 6 decimals become 1500000 base units; rounding absorbs small errors of the
  // multiplication.
  const double scaled = std::round(amount * power_of_ten(decimals));
  if (scaled > kTwoTo64) {
    return runtime::Result<std::uint64_t>::failure(
        fmt::format("Amount {} exceeds maximum representable base units", utils::plain_number(amount)));
  }
  return utils::saturating_u64(scaled);
}

double parse_output_amount(std::string_view text, std::uint8_t decimals) {
  const std::string_view trimmed = utils::trim(text);
  if (trimmed.empty()) return 0.0;
  // A decimal point marks an amount already in whole tokens, so decimals are not applied. With 6
  // decimals, "1.5" and "1500000" both give 1.5.
  if (trimmed.find('.') != std::string_view::npos) return parse_plain_number(trimmed);
  const runtime::Result<u128> integer = parse_u128(trimmed);
  if (integer.ok()) return static_cast<double>(*integer) / power_of_ten(decimals);
  kLog.warn("⚠️ [JUPITER-SIM] Failed to parse integer amount '{}' ({}), falling back to float parser", trimmed,
            integer.error());
  return parse_plain_number(trimmed);
}

}  // namespace quorvel::swap
