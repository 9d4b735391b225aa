/*
 * Sends requests to the swap API and holds them back while a rate limit pause runs. The pause is
 * one process-wide deadline in milliseconds: a send compares it with the synchronised clock first,
 * and a 429 from the API may move it forward afterwards. Requests already under way when the
 * deadline moves still finish.
 */
#include "swap/swap_api_gate.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/env_store.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/parse_number.hpp"
#include "utils/text.hpp"

namespace quorvel::swap {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::trading::swap_api"};

constexpr int kTooManyRequests = 429;

std::atomic<std::int64_t> g_paused_until_ms{0};

// Looked up again for each request that is sent; a value of only blanks counts as no key.
std::optional<std::string> configured_key() {
  const std::optional<std::string> value = config::EnvStore::get(config::kSwapApiKeySetting);
  if (!value) return std::nullopt;
  std::string key(utils::trim(*value));
  if (key.empty()) return std::nullopt;
  return key;
}

// Extends the pause to the answer's reset, never shortens it.
void pause_for(const net::HttpResponse& response, std::int64_t now_ms) {
  const std::optional<std::string_view> reset = response.header("x-ratelimit-reset");
  if (!reset) return;
  const runtime::Result<std::int64_t> seconds = utils::parse_i64(utils::trim(*reset));
  // The bound keeps a huge reset from overflowing when it is multiplied by 1000 below.
  if (!seconds.ok() || *seconds > std::numeric_limits<std::int64_t>::max() / 1000) return;
  const std::int64_t longest = now_ms + std::chrono::milliseconds(kLongestSwapApiPause).count();
  const std::int64_t until = std::min(*seconds * 1000, longest);
  if (until <= now_ms) return;
  std::int64_t held = g_paused_until_ms.load();
  // A failed exchange reloads held, so the loop ends once this deadline is stored or another
  // thread has stored one at least as late.
  while (until > held && !g_paused_until_ms.compare_exchange_weak(held, until)) {
  }
  kLog.warn("⏸️ Swap API rate limit (429): its calls pause for {}s", (until - now_ms + 999) / 1000);
}

net::HttpResponse paused_answer(std::int64_t left_ms) {
  net::HttpResponse answer;
  answer.status = kTooManyRequests;
  // Rounded up to whole seconds: 1 ms left reads as 1s and 1500 ms as 2s.
  answer.body = fmt::format("Rate limit: swap API calls paused for {}s (Too Many Requests)", (left_ms + 999) / 1000);
  return answer;
}

}  // namespace

runtime::Task<runtime::Result<net::HttpResponse>> send_to_swap_api(const net::HttpClient& http, net::HttpRequest request) {
  const std::int64_t now_ms = runtime::synced_now_ms();
  if (const std::int64_t until = g_paused_until_ms.load(); until > now_ms) co_return paused_answer(until - now_ms);
  runtime::Result<net::HttpResponse> answered = runtime::Error{};
  if (std::optional<std::string> key = configured_key()) {
    request.headers.emplace_back(kSwapApiKeyHeader, std::move(*key));
    // A copy of the options, so the caller's client keeps its own redirect setting.
    net::HttpClientOptions options = http.options();
    options.max_redirects = 0;
    answered = co_await net::HttpClient(std::move(options)).send(std::move(request));
  } else {
    answered = co_await http.send(std::move(request));
  }
  // The clock is read anew because the request took time, and the longest pause counts from the
  // answer.
  if (answered.ok() && answered->status == kTooManyRequests) pause_for(*answered, runtime::synced_now_ms());
  co_return answered;
}

std::int64_t swap_api_paused_until_ms() { return g_paused_until_ms.load(); }

void end_swap_api_pause() { g_paused_until_ms.store(0); }

}  // namespace quorvel::swap
