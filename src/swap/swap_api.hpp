// Swaps through the swap API: quotes, orders, signing, and real transactions watched until they settle.

#pragma once

#include <string>
#include <string_view>

// What the quote, swap-build and Ultra calls share: the two bases, the
// wrapped SOL mint and the checks on what goes into their URLs.
namespace quorvel::swap {

// Stands for SOL as the input or output mint of every quote and order.
inline constexpr std::string_view kWrappedSolMint = "So11111111111111111111111111111111111111112";

// The provider's documented public bases; the settings
// config::kSwapV1UrlSetting and config::kUltraUrlSetting name others.
inline constexpr std::string_view kDefaultSwapV1Url = "https://api.jup.ag/swap/v1";
inline constexpr std::string_view kDefaultUltraUrl = "https://api.jup.ag/ultra/v1";

// The setting's base when it is not blank, else the default; without a
// trailing "/", since paths are appended to it.
std::string swap_v1_base_url();
std::string ultra_base_url();

// The token search beside an order base: {base}/search, but the tokens
// search of the same host for the Swap V2 base (".../swap/v2"), which has
// none of its own.
std::string token_search_url(std::string_view order_base);

// An account address: Base58 of exactly 32 bytes. Mints and takers come
// from the stream and the pages and must be this before they enter a URL.
bool is_account_address(std::string_view text);

// A request URL for console and log lines: a configured base may carry a
// key, so it is shown as scheme and host only, followed by the path and
// query appended to it.
std::string url_for_lines(std::string_view base, std::string_view appended);

}  // namespace quorvel::swap
