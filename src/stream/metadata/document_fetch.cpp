/*
 * Downloads a token's metadata document within limits on time, size, redirects and the addresses
 * it may connect to. Each response body passes through body_text and then read_metadata_document,
 * and the loop decides which failures earn a second attempt. One client, built from
 * document_client_options plus the peer filter, serves both attempts.
 */
#include "stream/metadata/document_fetch.hpp"

#include <fmt/format.h>

#include "net/http_status.hpp"
#include "runtime/time.hpp"
#include "stream/metadata/address_scope.hpp"
#include "stream/metadata/body_text.hpp"
#include "stream/metadata/document_paths.hpp"

namespace quorvel::stream::metadata {
namespace {

constexpr int kAttempts = 2;
constexpr int kTooManyRequests = 429;

// The cap of 31,536,000 s is applied before the cast; without it a huge value such as the largest
// uint64 would become a negative duration.
std::chrono::milliseconds whole_seconds(std::uint64_t secs) {
  // curl counts milliseconds in a long; a year is more than any caller means.
  constexpr std::uint64_t kLongest = 365ULL * 24 * 3600;
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(secs, kLongest)));
}

// Built outside the coroutine, as the runtime's closure style asks.
std::function<bool(std::span<const unsigned char>)> public_peers(bool allow_loopback) {
  // The flag is captured by value because the closure outlives this call inside the client's
  // options.
  return [allow_loopback](std::span<const unsigned char> address) {
    const AddressScope scope = address_scope(address);
    return scope == AddressScope::Public || (allow_loopback && scope == AddressScope::Loopback);
  };
}

}  // namespace

net::HttpClientOptions document_client_options(std::chrono::milliseconds timeout) {
  net::HttpClientOptions options;
  options.user_agent = std::string(kMetadataUserAgent);
  options.timeout = timeout;
  options.connect_timeout = timeout;
  options.max_body_bytes = kMaxDocumentBytes;
  options.max_redirects = kMaxDocumentRedirects;
  return options;
}

runtime::Task<runtime::Result<TokenMetadataResponse>> fetch_metadata_with_retry(std::string url, std::uint64_t timeout_secs,
                                                                       bool allow_loopback) {
  using Answer = runtime::Result<TokenMetadataResponse>;
  net::HttpClientOptions options = document_client_options(whole_seconds(timeout_secs));
  // The filter is not part of document_client_options, so other users of those options must set
  // their own. It has to be in place before the options are moved into the client.
  options.peer_filter = public_peers(allow_loopback);
  const net::HttpClient client(std::move(options));

  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const bool last = attempt == kAttempts;
    // The url is copied, not moved, since a second attempt needs it again.
    auto sent = co_await client.send(net::HttpRequest::get(url));
    if (!sent.ok()) {
      if (last) co_return Answer::failure("Failed to fetch metadata: " + sent.error());
      // Transport errors are tried again at once; only a 429 brings a wait.
      continue;
    }
    const net::HttpResponse& response = sent.value();
    if (response.success()) {
      auto text = body_text(response);
      if (!text.ok()) co_return Answer::failure(text.error());
      auto document = read_metadata_document(text.value());
      if (document) co_return std::move(*document);
      // A body that arrived whole but gave no metadata is fetched once more before it is reported.
      if (last) co_return Answer::failure("Failed to parse metadata JSON");
    } else if (response.status == kTooManyRequests) {
      co_await runtime::sleep_for(std::chrono::seconds(5 * attempt));
    } else if (last) {
      co_return Answer::failure("HTTP error: " + net::status_text(response.status));
    }
  }
  // Reached only when the last attempt was answered with 429; each other outcome of that attempt
  // has returned inside the loop.
  co_return Answer::failure("Failed to fetch metadata after retries");
}

}  // namespace quorvel::stream::metadata
