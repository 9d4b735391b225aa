/*
 * Turns the cached token list into display rows, limited in number. A failure to get the list is
 * passed on with a prefix.
 */
#include "radar/cached_tokens_json.hpp"

#include <utility>

#include "cache/cached_token_list.hpp"
#include "radar/cached_tokens.hpp"
#include "radar/display_rows.hpp"

namespace quorvel::radar {

runtime::Task<runtime::Result<std::vector<radar::RadarTokenSummary>>> get_cached_tokens_json(std::optional<std::size_t> limit) {
  auto tokens = co_await radar::get_cached_tokens();
  if (!tokens.ok()) {
    co_return runtime::Result<std::vector<radar::RadarTokenSummary>>::failure("Failed to get cached tokens: " + tokens.error());
  }
  auto& list = tokens.value();
  // Sorting has to precede the cut: of 700 records with no limit given, the 200 lowest ranked are
  // dropped.
  cache::sort_best_first(list);
  // Cut before converting, so that only the kept records are converted.
  const std::size_t keep = limit.value_or(kDefaultCachedTokensLimit);
  if (list.size() > keep) list.erase(list.begin() + static_cast<std::ptrdiff_t>(keep), list.end());
  co_return radar::build_display_rows(std::move(list));
}

}  // namespace quorvel::radar
