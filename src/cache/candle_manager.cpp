#include "cache/candle_manager.hpp"

#include <utility>

namespace quorvel::cache {

CandleManager::CandleManager(std::uint64_t timeframe_secs, indicators::IndicatorParams params)
    : timeframe_secs_(timeframe_secs), params_(params) {}

runtime::Task<void> CandleManager::record_trade(std::string mint, CandleTrade trade) {
  auto trackers = co_await trackers_.write();
  auto it = trackers->find(mint);
  if (it == trackers->end()) it = trackers->try_emplace(std::move(mint), timeframe_secs_, params_).first;
  it->second.add(trade);
}

runtime::Task<std::vector<TokenCandleClosed>> CandleManager::close_due(std::int64_t now_ms) {
  std::vector<TokenCandleClosed> out;
  auto trackers = co_await trackers_.write();
  for (auto& [mint, tracker] : *trackers) {
    for (ClosedCandle& closed : tracker.take_closed(now_ms)) out.push_back({mint, std::move(closed)});
  }
  co_return out;
}

runtime::Task<std::vector<std::string>> CandleManager::tracked_mints() {
  std::vector<std::string> mints;
  auto trackers = co_await trackers_.read();
  mints.reserve(trackers->size());
  for (const auto& [mint, tracker] : *trackers) mints.push_back(mint);
  co_return mints;
}

runtime::Task<bool> CandleManager::remove_tracker(std::string mint) {
  auto trackers = co_await trackers_.write();
  co_return trackers->erase(mint) > 0;
}

}  // namespace quorvel::cache
